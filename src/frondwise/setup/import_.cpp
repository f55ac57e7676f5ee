// Switching the interactive DataFrame display on and off, and the IPython
// start-up file "frondwise_autoimport.py" that enable() and disable() keep.
//
// Loading the module configures the usage-analytics client, records the
// import and works out where the start-up file lives. The display hook module
// is loaded only inside _enable and _disable.
//
// The functions reach each other, and the two paths, through the module, so
// that a changed module attribute (a test's temporary folder, a replaced
// function) takes effect at the next call.
#include "error_log.hpp"
#include "frw.hpp"

namespace {

// Each of these two lines is written into the start-up file either as it stands or behind "# ".
const char *const AUTO_IMPORT_CODE = "import frondwise as frw";
const char *const EXTEND_PANDAS_DF_CODE = "frw._enable_rich_pandas_df()";

// The head ends with "try:" and an indent, so the first code line falls inside the try block.
const char *const STARTUP_FILE_HEAD =
    "\n"
    "# HOW TO DEACTIVATE AUTO-IMPORT:\n"
    "# if you dont want to auto-import frondwise, you have two options:\n"
    "# 0) if you want to disable the auto-import but sometimes keep using frondwise\n"
    "#    you can uncomment the import statement below\n"
    "# 1) if you never want to use frondwise again, you can delete this file\n"
    "\n"
    "try:\n"
    "    ";
// The tail's pass keeps the try block valid when both code lines are comments, and the bare except
// keeps a failing start-up line from stopping the kernel's start.
const char *const STARTUP_FILE_TAIL = "\n"
                                      "    pass\n"
                                      "except:\n"
                                      "    pass\n";

const char *const STARTUP_FOLDER_ERROR =
    "Error: Could not find the default IPython startup folder at ";
const char *const UPDATE_ERROR =
    "frondwise error: there was an error when updating the startup file";
const char *const ADD_ERROR = "frondwise error: unable to add autostartup file";
const char *const ENABLED_MESSAGE =
    "Success: the frondwise extension was enabled successfully. You can disable it via "
    "'frw.disable()'. You will now see a magic frondwise button when you display your "
    "dataframes, for example via 'df'";
const char *const DISABLED_MESSAGE_START =
    "The frondwise extension was disabled. You can enable it again via 'frw.enable()'. In "
    "case that frondwise was not helpful to you, we are sorry and would like to fix this. "
    "Please tell us what you were missing, by e-mail to ";
const char *const DISABLED_MESSAGE_END =
    ". Thank you, and all the best from the frondwise team";

nb::str disabled_message() {
    // Built as std::string, because CONTACT_ADDRESS sits between two C strings; the nb::str is
    // made from c_str() before the temporary is destroyed.
    return nb::str((std::string(DISABLED_MESSAGE_START) + frw::CONTACT_ADDRESS +
                    DISABLED_MESSAGE_END)
                       .c_str());
}

// The setting that holds the analytics write key; unset means empty.
const char *const WRITE_KEY_VARIABLE = "FRONDWISE_ANALYTICS_WRITE_KEY";

// The function is imported from frondwise.helper at each call and receives category, place and
// action positionally.
void call_helper(const char *function, const char *category, const char *place,
                 const char *action) {
    frw::from("frondwise.helper", function)(category, place, action);
}

void print_line(nb::handle message) { frw::builtin("print")(message); }

void maybe_print(nb::object message, nb::object should_print) {
    // truthy decides, so None, False or 0 print nothing.
    if (frw::truthy(should_print))
        print_line(message);
}

void maybe_print_startup_folder_error(nb::object should_print) {
    nb::object folder = frw::module_attr("IPYTHON_STARTUP_FOLDER");
    // The folder is read from the module at each call and joined to the message: for a folder
    // /home/u/.ipython/profile_default/startup, the line ends with that path.
    frw::module_attr("maybe_print")(nb::str(STARTUP_FOLDER_ERROR) + nb::str(folder),
                                    should_print);
}

// The file's permission bits: those of the file it replaces, else rw-r--r--.
int startup_file_mode(nb::handle file) {
    nb::object os = frw::import("os");
    try {
        // is_file() is false for a missing file, which leads to 0644; a directory of that name is
        // also treated this way.
        if (frw::truthy(file.attr("is_file")()))
            return nb::cast<int>(os.attr("stat")(file).attr("st_mode")) & 0777;
    } catch (nb::python_error &e) {
        // Only OSError falls back to 0644; any other error propagates to the caller.
        if (!e.matches(PyExc_OSError))
            throw;
    }
    return 0644;
}

// Writes the whole text to a temporary file beside the start-up file and
// renames it into place: the start-up file is either the old one or the new
// one, never a half-written one. The temporary file's name does not end in
// ".py", so IPython never runs it.
void create_auto_startup_file(nb::object auto_import, nb::object extend_pandas_df) {
    std::string import_line = AUTO_IMPORT_CODE, call_line = EXTEND_PANDAS_DF_CODE;
    // With auto_import false and extend_pandas_df true, the try block holds "# import frondwise as
    // frw", then "frw._enable_rich_pandas_df()", then "pass".
    if (!frw::truthy(auto_import))
        import_line = "# " + import_line;
    if (!frw::truthy(extend_pandas_df))
        call_line = "# " + call_line;
    std::string text = std::string(STARTUP_FILE_HEAD) + import_line + "\n    " + call_line +
                       STARTUP_FILE_TAIL;

    nb::object os = frw::import("os");
    nb::object file = frw::module_attr("STARTUP_FILE");
    // The mode is read before the temporary file exists, from the file that is about to be
    // replaced.
    int mode = startup_file_mode(file);
    // The temporary file is made in the start-up file's folder, so os.replace renames within one
    // filesystem.
    nb::tuple made = nb::borrow<nb::tuple>(frw::import("tempfile").attr("mkstemp")(
        "prefix"_a = ".frondwise_autoimport.", "suffix"_a = ".tmp",
        "dir"_a = nb::str(file.attr("parent"))));
    nb::object fd = made[0], tmp = made[1];
    try {
        // The file object takes over the descriptor, so closing it also closes fd.
        nb::object out = os.attr("fdopen")(fd, "wb");
        try {
            out.attr("write")(nb::bytes(text.data(), text.size()));
            out.attr("flush")();
            // Flushing and then fsyncing puts the bytes on disk before the rename makes them the
            // start-up file.
            os.attr("fsync")(out.attr("fileno")());
        } catch (...) {
            out.attr("close")();
            throw;
        }
        out.attr("close")();
        // mkstemp creates the file as 0600; chmod gives it the kept mode before it takes the
        // start-up file's name.
        os.attr("chmod")(tmp, mode);
        os.attr("replace")(tmp, file);
    } catch (...) {
        try {
            os.attr("unlink")(tmp);
        } catch (nb::python_error &) {
            // The write's own error is the one to report and propagates; a
            // temporary file left behind is inert (IPython runs only ".py"
            // files) and the next write makes a new one.
        }
        // Rethrows the original error to update_startup_file or maybe_add_autostartup_file, which
        // log it.
        throw;
    }
}

void create_or_reset_startup_file() {
    nb::object file = frw::module_attr("STARTUP_FILE");
    // The file is removed first so that touch leaves it empty; touch alone would keep the old
    // text.
    if (frw::truthy(file.attr("exists")()))
        file.attr("unlink")();
    file.attr("touch")();
}

bool update_startup_file(nb::object auto_import, nb::object extend_pandas_df) {
    nb::handle m = frw::own_module();
    // A missing folder is always reported, whatever print_messages the caller gave, and nothing is
    // written.
    if (!frw::truthy(m.attr("IPYTHON_STARTUP_FOLDER").attr("exists")())) {
        m.attr("maybe_print_startup_folder_error")(true);
        return false;
    }
    // The writer is looked up on the module, so a replaced _create_auto_startup_file is the one
    // used.
    try {
        m.attr("_create_auto_startup_file")("auto_import"_a = auto_import,
                                            "extend_pandas_df"_a = extend_pandas_df);
    } catch (nb::python_error &e) {
        // Exception subclasses are logged and turn into False; KeyboardInterrupt, SystemExit and
        // other BaseException errors propagate.
        if (!e.matches(PyExc_Exception))
            throw;
        error_log::write("error", "The IPython startup file could not be updated", e.value());
        m.attr("maybe_print")(UPDATE_ERROR, "should_print"_a = true);
        return false;
    }
    return true;
}

void maybe_add_autostartup_file() {
    nb::handle m = frw::own_module();
    // An existing file is never rewritten here, so the lines a user has uncommented stay as they
    // are.
    if (!frw::truthy(m.attr("IPYTHON_STARTUP_FOLDER").attr("exists")()) ||
        frw::truthy(m.attr("STARTUP_FILE").attr("exists")()))
        return;
    try {
        // The new file has both code lines as comments, so it does nothing until enable() rewrites
        // it.
        m.attr("_create_auto_startup_file")("auto_import"_a = false,
                                            "extend_pandas_df"_a = false);
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_Exception))
            throw;
        error_log::write("error", "The IPython startup file could not be added", e.value());
        // This error prints unconditionally, through print_line rather than the module's
        // maybe_print.
        print_line(nb::str(ADD_ERROR));
    }
}

bool enable_internal(nb::object print_messages) {
    // The display hook is installed first, so the current session shows the rich view whatever
    // happens to the file.
    frw::from("frondwise.setup.notebook_display", "extend_pandas_notebook_display")();
    nb::handle m = frw::own_module();
    // Only the _enable_rich_pandas_df line is active in the file; the import line stays a comment.
    m.attr("_update_startup_file")("auto_import"_a = false, "extend_pandas_df"_a = true);
    m.attr("maybe_print")(ENABLED_MESSAGE, print_messages);
    return true;
}

bool disable_internal(nb::object print_messages) {
    frw::from("frondwise.setup.notebook_display", "reset_pandas_notebook_display")();
    nb::handle m = frw::own_module();
    // Both lines become comments, so the file stays in place but does nothing.
    m.attr("_update_startup_file")("auto_import"_a = false, "extend_pandas_df"_a = false);
    m.attr("maybe_print")(disabled_message(), print_messages);
    return true;
}

void enable(nb::object print_messages) {
    // The action is recorded before _enable runs, and _enable is reached through the module, so a
    // replaced _enable is the one called.
    call_helper("log_setup", "other", "JupyterCell", "frw.enable()");
    frw::module_attr("_enable")("print_messages"_a = print_messages);
}

void disable(nb::object print_messages) {
    call_helper("log_setup", "other", "JupyterCell", "frw.disable()");
    frw::module_attr("_disable")("print_messages"_a = print_messages);
}

void enable_rich_pandas_df() {
    // Only the usage record is made here; it installs no display hook.
    call_helper("log_jupyter_action", "other", "ipython startup", "auto_import frondwise");
}

// Recording the import must never keep the package from loading: a usage
// logger that is missing or fails is noted in the error log and passed by.
void record_import(nb::module_ &m) {
    nb::object Path = frw::from("pathlib", "Path");
    nb::object logging = frw::import("logging");
    nb::object analytics = frw::import("frondwise.analytics");
    // Path is bound on the module before define_paths runs, which reads m.attr("Path").
    m.attr("Path") = Path;
    m.attr("logging") = logging;
    m.attr("analytics") = analytics;

    // Only critical records of the logger named "segment" pass, so the analytics client's
    // lower-level messages stay out of the notebook.
    logging.attr("getLogger")("segment").attr("setLevel")("CRITICAL");
    analytics.attr("write_key") =
        frw::import("os").attr("environ").attr("get")(WRITE_KEY_VARIABLE, "");
    try {
        // An Exception from recording is logged at debug level and the import carries on;
        // BaseException errors propagate.
        call_helper("log_jupyter_action", "other", "JupyterCell", "import frondwise");
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_Exception))
            throw;
        error_log::write("debug", "The import of frondwise could not be recorded", e.value());
    }
}

void define_paths(nb::module_ &m) {
    nb::object home = frw::from("frondwise._path", "HOME_PATH");
    // The folder is HOME_PATH/.ipython/profile_default/startup, joined with pathlib's / operator.
    nb::object folder = m.attr("Path")(home) / nb::str(".ipython") / nb::str("profile_default") /
                        nb::str("startup");
    m.attr("IPYTHON_STARTUP_FOLDER") = folder;
    m.attr("STARTUP_FILE") = folder / nb::str("frondwise_autoimport.py");
}

void define_functions(nb::module_ &m) {
    m.attr("ENABLED_MESSAGE") = ENABLED_MESSAGE;
    m.attr("DISABLED_MESSAGE") = disabled_message();

    // .none() lets None be passed; maybe_print treats it as false, so enable(print_messages=None)
    // prints nothing.
    m.def("enable", &enable, "print_messages"_a.none() = true,
          "When this method is called, frondwise will add the interactive Dataframe view to "
          "pandas.DataFrames.\n\nIf you no longer want this, you can call `disable`");
    m.def("disable", &disable, "print_messages"_a.none() = true,
          "When this method is called, frondwise's interactive Dataframe view for "
          "pandas.DataFrames will be removed/disabled.\n\nIf you want to add/enable it "
          "again, please use `enable`");
    m.def("_enable", &enable_internal, "print_messages"_a.none() = true,
          "Install the display hook, rewrite the start-up file so that it calls "
          "_enable_rich_pandas_df, and report success.");
    m.def("_disable", &disable_internal, "print_messages"_a.none() = true,
          "Install the plain display, rewrite the start-up file with both code lines as "
          "comments, and report it.");
    m.def("_enable_rich_pandas_df", &enable_rich_pandas_df,
          "Called by the IPython start-up file: records that a kernel started with frondwise.");
    m.def("_maybe_add_autostartup_file", &maybe_add_autostartup_file,
          "Create the inert start-up file when the start-up folder exists and the file "
          "does not.");
    m.def("_update_startup_file", &update_startup_file, "auto_import"_a.none() = false,
          "extend_pandas_df"_a.none() = false,
          "Rewrite the start-up file with the given code lines active. False when the "
          "start-up folder is missing or the file could not be written.");
    m.def("_create_or_reset_startup_file", &create_or_reset_startup_file,
          "Delete the start-up file when it exists, then create it empty.");
    m.def("_create_auto_startup_file", &create_auto_startup_file,
          "auto_import"_a.none() = false, "extend_pandas_df"_a.none() = false,
          "Write the text of the start-up file, replacing the file in one step.");
    m.def("maybe_print", &maybe_print, "message"_a.none(), "should_print"_a.none(),
          "Print `message` when `should_print` is true.");
    m.def("maybe_print_startup_folder_error", &maybe_print_startup_folder_error,
          "should_print"_a.none(),
          "Print the error line of a missing IPython start-up folder when `should_print` is "
          "true.");
}

} // namespace

NB_MODULE(import_, m) {
    frw::init_module(m);
    // record_import runs first because define_paths uses the Path that it binds on the module.
    record_import(m);
    define_paths(m);
    define_functions(m);
}
