/*
 * Implements the header's helpers: Python imports and exceptions from C++, label matching the way
 * pandas matches labels, a builder that fills a class namespace and calls the base's metaclass,
 * and an argument binder that gives Python's own signature errors. The only module-wide state is
 * the module pointer that init_module records; own_module and module_attr raise RuntimeError until
 * it is set. Each ClassBuilder also appends its placeholder scope to the module's __frw_scopes__
 * list, so the scope outlives the builder. Every raise function sets Python's error indicator and
 * then throws nb::python_error, which nanobind turns back into the pending Python exception.
 */
#include "frw.hpp"

#include <cmath>

namespace frw {

// Nothing is cached here; import_ returns the entry already in sys.modules when the module has
// been imported.
nb::object import(const char *name) { return nb::module_::import_(name); }

nb::object from(const char *module, const char *name) {
    return nb::module_::import_(module).attr(name);
}

nb::object builtins() { return nb::module_::import_("builtins"); }

nb::object builtin(const char *name) { return builtins().attr(name); }

// ---------------------------------------------------------------- the module

namespace {
// One per extension module (the library is linked into each); never
// released, since a module lives as long as the interpreter.
PyObject *g_own_module = nullptr;
} // namespace

nb::handle own_module() {
    // A clear error for code that runs before init_module has recorded the module.
    if (!g_own_module)
        raise(PyExc_RuntimeError, "frondwise: module used before init_module");
    // The handle borrows the reference init_module took; callers must not release it.
    return nb::handle(g_own_module);
}

// Late binding: an attribute replaced on the module after start-up is the one returned.
nb::object module_attr(const char *name) { return own_module().attr(name); }

// ---------------------------------------------------------------- errors

void raise(nb::handle exc_type, nb::handle message) {
    // The message as the one argument, even when it is itself a tuple (which
    // PyErr_SetObject would take for the argument list).
    PyErr_SetObject(exc_type.ptr(), nb::make_tuple(message).ptr());
    // nb::python_error captures the indicator just set, so the exception that reaches Python is
    // exactly this one.
    throw nb::python_error();
}

void raise(nb::handle exc_type, const char *message) {
    // PyErr_SetString decodes the text as UTF-8, which is why this overload is for fixed or
    // internal texts only.
    PyErr_SetString(exc_type.ptr(), message);
    throw nb::python_error();
}

void raise(nb::handle exc_type, const std::string &message) { raise(exc_type, message.c_str()); }

void raise_type_error(nb::handle message) { raise(PyExc_TypeError, message); }
void raise_type_error(const char *message) { raise(PyExc_TypeError, message); }
void raise_type_error(const std::string &message) { raise(PyExc_TypeError, message); }
void raise_value_error(nb::handle message) { raise(PyExc_ValueError, message); }
void raise_value_error(const char *message) { raise(PyExc_ValueError, message); }
void raise_value_error(const std::string &message) { raise(PyExc_ValueError, message); }
void raise_attribute_error(nb::handle message) { raise(PyExc_AttributeError, message); }
void raise_attribute_error(const char *message) { raise(PyExc_AttributeError, message); }
void raise_attribute_error(const std::string &message) {
    raise(PyExc_AttributeError, message);
}

bool truthy(nb::handle obj) {
    // PyObject_IsTrue gives -1 when bool() itself raises (a numpy array of several elements, for
    // one), and that error is propagated.
    int r = PyObject_IsTrue(obj.ptr());
    if (r < 0)
        throw nb::python_error();
    return r == 1;
}

bool is_instance(nb::handle obj, nb::handle cls) {
    int r = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (r < 0)
        throw nb::python_error();
    return r == 1;
}

void raise_not_implemented() {
    // The exception is raised with no arguments, as a bare `raise NotImplementedError` would.
    PyErr_SetNone(PyExc_NotImplementedError);
    throw nb::python_error();
}

void raise_frondwise_error(nb::handle html_message) {
    // The class is looked up at each call, so it is whatever the helper module holds then.
    raise(from("frondwise.helper.error", "FrondwiseError"), html_message);
}

void raise_frondwise_error(const char *html_message) {
    raise(from("frondwise.helper.error", "FrondwiseError"), html_message);
}

void raise_frondwise_error(const std::string &html_message) {
    raise_frondwise_error(html_message.c_str());
}

nb::object escape(nb::handle value) {
    // str() first, so a non-str value is escaped as its text: 3 gives "3", "<a>" gives
    // "&lt;a&gt;".
    return nb::module_::import_("html").attr("escape")(nb::str(value));
}

// ---------------------------------------------------------------- labels

bool is_nan_label(nb::handle label) {
    // PyFloat_Check also accepts float subclasses, so numpy.float64 is handled here without
    // touching numpy.
    if (PyFloat_Check(label.ptr()))
        return std::isnan(PyFloat_AS_DOUBLE(label.ptr()));
    // numpy's other floats (float16, float32, longdouble); without numpy
    // loaded there are none.
    nb::object numpy = nb::borrow(PySys_GetObject("modules")).attr("get")("numpy");
    if (numpy.is_none() || !is_instance(label, numpy.attr("floating")))
        return false;
    // PyFloat_AsDouble goes through __float__; -1.0 together with a pending error marks a failed
    // conversion.
    double value = PyFloat_AsDouble(label.ptr());
    if (value == -1.0 && PyErr_Occurred())
        throw nb::python_error();
    return std::isnan(value);
}

bool same_label(nb::handle a, nb::handle b) {
    // Identity first: any object is its own label, even one whose == fails or gives no truth
    // value.
    if (a.is(b))
        return true;
    bool tuples = PyTuple_Check(a.ptr()) && PyTuple_Check(b.ptr());
    // Only two tuples or two lists recurse; (1, 2) against [1, 2] falls through to ==, which
    // Python answers False.
    if (tuples || (PyList_Check(a.ptr()) && PyList_Check(b.ptr()))) {
        size_t n = nb::len(a);
        if (n != nb::len(b))
            return false;
        for (size_t i = 0; i < n; ++i)
            if (!same_label(a[i], b[i]))
                return false;
        return true;
    }
    // NaN is checked before ==, since nan == nan is False; one NaN against a non-NaN is never the
    // same label.
    bool a_nan = is_nan_label(a), b_nan = is_nan_label(b);
    if (a_nan || b_nan)
        return a_nan && b_nan;
    PyObject *result = PyObject_RichCompare(a.ptr(), b.ptr(), Py_EQ);
    if (!result) {
        // A comparison that fails says the labels cannot be matched: they
        // are two labels. Only ordinary errors mean that.
        if (!PyErr_ExceptionMatches(PyExc_Exception))
            throw nb::python_error();
        PyErr_Clear();
        return false;
    }
    // Owning the result releases it on every return path below.
    nb::object equal = nb::steal(result);
    if (PyBool_Check(result))
        return result == Py_True;
    nb::object numpy = nb::borrow(PySys_GetObject("modules")).attr("get")("numpy");
    // np.int64(3) == 3 gives numpy's bool True, so that pair matches; a result of any other type,
    // such as pd.NA, means no match.
    return !numpy.is_none() && is_instance(equal, numpy.attr("bool_")) && truthy(equal);
}

long find_label(nb::handle labels, nb::handle label) {
    long position = 0;
    // Linear scan returning the first match, so a NaN label is found by any NaN entry.
    for (nb::handle entry : labels) {
        if (same_label(entry, label))
            return position;
        ++position;
    }
    return -1;
}

// ---------------------------------------------------------------- classes

nb::handle ClassRef::get() const {
    if (!ptr_)
        raise(PyExc_RuntimeError, "frondwise: class used before it was made");
    return nb::handle(ptr_);
}

void ClassRef::set(nb::handle cls) {
    // Py_XINCREF accepts a null handle; then ptr_ stays null and get() still raises.
    Py_XINCREF(cls.ptr());
    ptr_ = cls.ptr();
}

nb::object super(nb::handle cls, nb::handle self) {
    return builtin("super")(cls, self);
}

nb::object ClassBuilder::doc_or_none(const char *doc) {
    return doc ? nb::object(nb::str(doc)) : nb::none();
}

nb::object ClassBuilder::observe_decorator(std::initializer_list<const char *> names) {
    // Collects the names so traitlets.observe gets them as separate arguments: {"value",
    // "options"} becomes observe("value", "options").
    nb::list l;
    for (const char *n : names)
        l.append(nb::str(n));
    return from("traitlets", "observe")(*nb::tuple(l));
}

ClassBuilder::ClassBuilder(nb::module_ &module, const char *name, nb::handle bases,
                           const char *doc)
    : module_(module), name_(name) {
    // A single class is wrapped in a one-entry tuple, so bases_ is always a tuple for the
    // metaclass call.
    if (nb::isinstance<nb::tuple>(bases))
        bases_ = nb::borrow<nb::tuple>(bases);
    else
        bases_ = nb::make_tuple(bases);
    nb::object module_name = module_.attr("__name__");
    // The namespace starts with __module__ and __qualname__, the keys a class statement puts
    // first.
    ns_["__module__"] = module_name;
    ns_["__qualname__"] = nb::str(name);
    if (doc)
        ns_["__doc__"] = nb::str(doc);
    // The placeholder scope gives methods their __module__ and __qualname__.
    // It is kept alive by the module for as long as the module lives.
    scope_ = nb::module_::import_("types").attr("SimpleNamespace")(
        "__module__"_a = module_name, "__qualname__"_a = nb::str(name));
    // The first builder in a module creates the list; each later one appends its own scope to it.
    if (!nb::hasattr(module_, "__frw_scopes__"))
        module_.attr("__frw_scopes__") = nb::list();
    nb::list(module_.attr("__frw_scopes__")).append(scope_);
}

ClassBuilder &ClassBuilder::attr(const char *name, nb::handle value) {
    // The dict keeps insertion order; a repeated name replaces the earlier value in its original
    // place.
    ns_[name] = value;
    return *this;
}

ClassBuilder &ClassBuilder::widget_names(const char *view_name, const char *model_name) {
    // Both module versions come from the package at build time, so browser and kernel sides name
    // the same version.
    nb::object version = widgets_version();
    nb::object Unicode = from("traitlets", "Unicode");
    return synced_trait("_view_name", Unicode(view_name))
        .synced_trait("_model_name", Unicode(model_name))
        .synced_trait("_view_module", Unicode("frondwise"))
        .synced_trait("_model_module", Unicode("frondwise"))
        .synced_trait("_view_module_version", Unicode(version))
        .synced_trait("_model_module_version", Unicode(version));
}

ClassBuilder &ClassBuilder::synced_trait(const char *name, nb::handle trait) {
    // tag(sync=True) marks the trait for ipywidgets to keep in step with the browser.
    return attr(name, trait.attr("tag")("sync"_a = true));
}

ClassBuilder &ClassBuilder::unicode_trait(const char *name, const char *default_value,
                                          const char *help) {
    nb::object Unicode = from("traitlets", "Unicode");
    // help is passed only when given, leaving the trait's own default otherwise.
    return synced_trait(name, help ? Unicode(default_value, "help"_a = help)
                                   : Unicode(default_value));
}

ClassBuilder &ClassBuilder::bool_trait(const char *name, bool default_value,
                                       const char *help) {
    nb::object Bool = from("traitlets", "Bool");
    return synced_trait(name, help ? Bool(default_value, "help"_a = help) : Bool(default_value));
}

ClassBuilder &ClassBuilder::callback_registrar(const char *name, const char *dispatcher_attr,
                                               const char *doc) {
    return def(
        name,
        [dispatcher_attr](nb::object self, nb::object callback, nb::object remove) {
            self.attr(dispatcher_attr).attr("register_callback")(callback, "remove"_a = remove);
        },
        "callback"_a.none(), "remove"_a.none() = false, doc);
}

nb::object ClassBuilder::finish(ClassRef *ref, bool register_widget) {
    // bases_[0] requires at least one base; calling its metaclass with (name, bases, namespace)
    // creates the class as a class statement would, so a traitlets metaclass sees the traits in
    // ns_.
    nb::handle meta = nb::handle((PyObject *) Py_TYPE(bases_[0].ptr()));
    nb::object cls = meta(nb::str(name_.c_str()), bases_, ns_);
    // Registration happens before the class is bound in the module.
    if (register_widget)
        nb::module_::import_("ipywidgets").attr("register")(cls);
    module_.attr(name_.c_str()) = cls;
    if (ref)
        ref->set(cls);
    return cls;
}

// ---------------------------------------------------------------- arguments

namespace {
std::string plural(long n, const char *word) {
    // plural(1, "argument") gives "1 argument"; plural(2, "argument") gives "2 arguments".
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Python's list of missing names: 'a' / 'a' and 'b' / 'a', 'b', and 'c'.
std::string name_list(const std::vector<const char *> &names) {
    std::string out;
    const size_t n = names.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0)
            out += n == 2 ? " and " : (i + 1 == n ? ", and " : ", ");
        out += std::string("'") + names[i] + "'";
    }
    return out;
}
} // namespace

Params::Params(const std::string &qualname, nb::handle args, nb::handle kwargs,
               std::vector<Param> params, long max_positional, bool accepts_rest)
    : params_(std::move(params)) {
    const long n_params = (long) params_.size();
    // A negative or too large limit makes every parameter positional.
    if (max_positional < 0 || max_positional > n_params)
        max_positional = n_params;
    values_.resize(params_.size());
    given_.assign(params_.size(), false);

    // An absent or None args counts as no positional arguments.
    const long n_args = args.is_valid() && !args.is_none() ? (long) nb::len(args) : 0;
    if (n_args > max_positional) {
        // Python counts self among the positional arguments.
        long required = 1, maximum = max_positional + 1;
        for (long i = 0; i < max_positional; ++i)
            required += params_[i].default_value.is_valid() ? 0 : 1;
        std::string takes;
        if (maximum == required)
            takes = plural(maximum, "positional argument");
        else
            takes = "from " + std::to_string(required) + " to " +
                    plural(maximum, "positional argument");
        raise_type_error(qualname + "() takes " + takes + " but " +
                         std::to_string(n_args + 1) +
                         (n_args + 1 == 1 ? " was" : " were") + " given");
    }
    // Positionals are bound before keywords, so a keyword repeating one of them is caught as
    // multiple values.
    for (long i = 0; i < n_args; ++i) {
        values_[i] = nb::borrow(args[(size_t) i]);
        given_[i] = true;
    }
    if (kwargs.is_valid() && !kwargs.is_none()) {
        // Keywords are user text (any str a caller spreads with **): they stay
        // Python objects.
        nb::str name(qualname.c_str());
        for (auto [key, value] : nb::borrow<nb::dict>(kwargs)) {
            // Matched by Python equality, so a key with no UTF-8 form still works; a non-str key
            // never matches a parameter.
            long i = index(key);
            if (i >= 0) {
                if (given_[i])
                    raise_type_error(nb::str("{}() got multiple values for argument '{}'")
                                         .format(name, key));
                values_[i] = nb::borrow(value);
                given_[i] = true;
            } else if (accepts_rest) {
                // The key is kept as the caller's object.
                rest_[key] = value;
            } else {
                raise_type_error(nb::str("{}() got an unexpected keyword argument '{}'")
                                     .format(name, key));
            }
        }
    }
    // Like Python, report the missing positional parameters first.
    std::vector<const char *> missing_positional, missing_keyword;
    for (long i = 0; i < n_params; ++i) {
        if (given_[i])
            continue;
        if (params_[i].default_value.is_valid())
            values_[i] = params_[i].default_value;
        else
            (i < max_positional ? missing_positional : missing_keyword).push_back(params_[i].name);
    }
    // Only one kind is reported: missing positionals hide missing keyword-only ones.
    const bool positional = !missing_positional.empty();
    const std::vector<const char *> &missing = positional ? missing_positional : missing_keyword;
    if (!missing.empty())
        raise_type_error(qualname + "() missing " +
                         plural((long) missing.size(), positional
                                                           ? "required positional argument"
                                                           : "required keyword-only argument") +
                         ": " + name_list(missing));
}

long Params::index(const char *name) const {
    for (size_t i = 0; i < params_.size(); ++i)
        if (std::string(params_[i].name) == name)
            return (long) i;
    return -1;
}

long Params::index(nb::handle key) const {
    for (size_t i = 0; i < params_.size(); ++i)
        if (key.equal(nb::str(params_[i].name)))
            return (long) i;
    return -1;
}

nb::object Params::operator[](const char *name) const {
    long i = index(name);
    // An unknown name is a mistake in the calling C++ code, hence RuntimeError rather than
    // TypeError.
    if (i < 0)
        raise(PyExc_RuntimeError, std::string("frondwise: unknown parameter ") + name);
    return values_[i];
}

bool Params::given(const char *name) const {
    long i = index(name);
    return i >= 0 && given_[i];
}

void no_positional(const std::string &qualname, nb::handle args) {
    // No parameters and a limit of 0: any positional argument gives "takes 1 positional argument
    // but N were given".
    Params(qualname, args, nb::handle(), {}, 0);
}

void require_str_or_none(nb::handle value, const char *arg_name) {
    if (value.is_none() || nb::isinstance<nb::str>(value))
        return;
    raise_type_error(nb::str("The '{}' argument has to be of type str but got type {}")
                         .format(arg_name, value.type().attr("__name__")));
}

void require_exact_or_none(nb::handle value, nb::handle expected, const char *arg_name) {
    // type() is compared by identity, so a subclass of expected is refused.
    if (value.is_none() || value.type().is(expected))
        return;
    raise_type_error(nb::str("The '{}' argument has to be of type {} but got type {}")
                         .format(arg_name, expected.attr("__name__"),
                                 value.type().attr("__name__")));
}

nb::dict fresh_dict(nb::handle mapping) {
    if (!mapping.is_valid() || mapping.is_none())
        return nb::dict();
    // dict() makes a new dict, so popping from the result leaves the caller's mapping untouched.
    return nb::borrow<nb::dict>(builtin("dict")(mapping));
}

nb::object pop(nb::dict &kwargs, const char *name, nb::object default_value) {
    if (kwargs.contains(name)) {
        nb::object value = kwargs[name];
        // The key is known to be present, so the delete removes exactly the entry just read.
        PyDict_DelItemString(kwargs.ptr(), name);
        return value;
    }
    return default_value;
}

// ---------------------------------------------------------------- widgets

nb::object widgets_version() {
    return nb::module_::import_("frondwise").attr("__widgets_version__");
}

nb::object callback_dispatcher() {
    return nb::module_::import_("ipywidgets").attr("CallbackDispatcher")();
}

void add_classes(nb::handle widget, nb::handle classes) {
    nb::object add_class = widget.attr("add_class");
    for (nb::handle c : classes)
        add_class(c);
}

std::string message_type(nb::handle content) {
    // content must have a get method, as a dict does.
    nb::object t = content.attr("get")("type", "");
    // Only a str can name an event; anything else matches none.
    if (!nb::isinstance<nb::str>(t))
        return std::string();
    Py_ssize_t size = 0;
    const char *text = PyUnicode_AsUTF8AndSize(t.ptr(), &size);
    if (!text) {
        // A str without a UTF-8 form (a lone surrogate) names no event either.
        PyErr_Clear();
        return std::string();
    }
    // The size is passed along, so a text with an embedded NUL keeps its full length.
    return std::string(text, (size_t) size);
}

long pandas_major() {
    nb::object pd = nb::module_::import_("pandas");
    // "2.2.3" splits to "2", giving 2.
    return nb::cast<long>(builtin("int")(nb::str(pd.attr("__version__")).attr("split")(".")[0]));
}

bool copy_on_write() {
    if (pandas_major() >= 3)
        return true;
    nb::object pd = nb::module_::import_("pandas");
    try {
        // "warn" only warns: memory is then still written through views.
        return pd.attr("options").attr("mode").attr("copy_on_write").is(nb::handle(Py_True));
    } catch (nb::python_error &) {
        // A pandas without the option has no copy-on-write.
        return false;
    }
}

nb::object partial(nb::handle fn, nb::handle bound) {
    return nb::module_::import_("functools").attr("partial")(fn, bound);
}

// acquire() blocks until the lock is free; an RLock lets the same thread take it again.
Holding::Holding(nb::handle lock) : lock_(nb::borrow(lock)) { lock_.attr("acquire")(); }

Holding::~Holding() {
    try {
        // Pairs with the acquire in the constructor, so the lock is released on every exit from
        // the holder's scope, exceptions included.
        lock_.attr("release")();
    } catch (nb::python_error &) {
        // Releasing a lock this object acquired cannot fail; a destructor
        // must not throw whatever happens.
    }
}

// An RLock, so one thread may nest Holding objects on the same lock.
nb::object new_lock() { return import("threading").attr("RLock")(); }

void init_module(nb::module_ &m) {
    // Leak reports are off because the classes made here stay alive until the interpreter ends.
    nb::set_leak_warnings(false);
    // Only the first call records a module; later calls keep the one already recorded.
    if (!g_own_module) {
        Py_INCREF(m.ptr());
        g_own_module = m.ptr();
    }
}

} // namespace frw
