// Shared helpers of every frondwise extension module: making Python classes
// from C++ (with Python bases such as ipywidgets' DOMWidget), parsing
// arguments with Python's own error texts, raising Python exceptions, the
// writers of generated code, and a few widget conveniences.
//
// User text (column names, cell values, typed text, frame names) stays a
// Python object from end to end: a str such as "m\ud800" is a valid column
// label but has no UTF-8 form, so it must never pass through std::string.
//
// A class is made the way Python makes one: a namespace dict is filled in
// order (docstring, traits, class attributes, methods) and the base's metaclass
// is called with it. Methods are nanobind functions whose scope is a plain
// namespace carrying the class's __module__ and __qualname__.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <initializer_list>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

namespace nb = nanobind;
using namespace nb::literals;

namespace frw {

// `obj.attr("x")` is an accessor that refers to `obj`; returned from a
// function whose `obj` is a temporary it dangles. Functions return nb::object.
template <typename T> struct is_accessor : std::false_type {};
template <typename I> struct is_accessor<nb::detail::accessor<I>> : std::true_type {};

// ---------------------------------------------------------------- imports

// `import name`, resolved through the interpreter each call.
nb::object import(const char *name);
// `from module import name`.
nb::object from(const char *module, const char *name);
// The builtins module, and one of its attributes (`builtin("len")`).
nb::object builtins();
nb::object builtin(const char *name);

// ---------------------------------------------------------------- the module

// The static library is linked into every extension module, so each module
// has its own record, made by init_module(m).
// The module that owns the calling code.
nb::handle own_module();
// An attribute of that module, read at each call (late binding).
nb::object module_attr(const char *name);

// Where users reach the project.
inline constexpr const char CONTACT_ADDRESS[] = "feedback@frondwise.example";

// The metadata of a notebook output that shows an interface. The browser
// side shows the output's own static table, with a line on how to bring the
// interface back, where the interface's widgets are gone with their kernel.
inline nb::dict interface_output_metadata() {
    nb::dict mark;
    mark["interface"] = true;
    nb::dict metadata;
    metadata["frondwise"] = mark;
    return metadata;
}

// ---------------------------------------------------------------- errors

// Raise an instance of `exc_type` (any Python exception class) with `message`.
// A Python message is the exception's one argument, unchanged; build one
// that holds user text with `nb::str("... {} ...").format(...)` or `+`.
// `const char *` is for fixed texts; std::string only for texts made of internal values
// (qualified names, counts), never of user text.
[[noreturn]] void raise(nb::handle exc_type, nb::handle message);
[[noreturn]] void raise(nb::handle exc_type, const char *message);
[[noreturn]] void raise(nb::handle exc_type, const std::string &message);
[[noreturn]] void raise_type_error(nb::handle message);
[[noreturn]] void raise_type_error(const char *message);
[[noreturn]] void raise_type_error(const std::string &message);
[[noreturn]] void raise_value_error(nb::handle message);
[[noreturn]] void raise_value_error(const char *message);
[[noreturn]] void raise_value_error(const std::string &message);
[[noreturn]] void raise_attribute_error(nb::handle message);
[[noreturn]] void raise_attribute_error(const char *message);
[[noreturn]] void raise_attribute_error(const std::string &message);

// bool(obj), isinstance(obj, cls) through Python; errors propagate.
bool truthy(nb::handle obj);
bool is_instance(nb::handle obj, nb::handle cls);
[[noreturn]] void raise_not_implemented();
// Raises frondwise.helper.error.FrondwiseError with an HTML message (the
// exception's one argument, unchanged).
[[noreturn]] void raise_frondwise_error(nb::handle html_message);
[[noreturn]] void raise_frondwise_error(const char *html_message);
[[noreturn]] void raise_frondwise_error(const std::string &html_message);
// html.escape(str(value))
nb::object escape(nb::handle value);

// ---------------------------------------------------------------- code

// The Python source of a literal whose value is `value` (what
// frondwise.helper.utils.string_to_code exposes): str as repr writes it,
// int, float, complex, bool, None, lists, tuples and dicts of these, and, as
// code that uses `pd` and `np`, pandas' and numpy's time values, intervals and
// missing markers. TypeError for anything else.
nb::str to_code(nb::handle value);
// `code` after the import lines it needs to run on its own
// (frondwise.helper.utils.import_lines), leaving out a module that the
// namespace of `frame_manager` (None, or one without a namespace: none)
// already holds under its alias.
nb::object with_import_lines(nb::handle frame_manager, nb::handle code);
// The inside of a single-quoted literal of str(text): what repr() puts
// between the quotes, always with single quotes. For templates that keep
// their own quotes, such as `df['%s']`.
nb::str quoted_body(nb::handle text);
// `template % (values...)` through Python: fills the `%s` slots with texts
// that are already code; a percent sign inside a value is copied as it is.
nb::str fill(nb::handle tmpl, std::initializer_list<nb::handle> values);
// True for a name that can enter code bare: a str, an identifier, not a
// keyword, and none of the names IPython binds itself (`_`, `__`, `_5`,
// `_i3`, `_ih`, `_oh`, `_dh`, `In`, `Out`, ...).
bool is_code_name(nb::handle name);
// True for the names IPython binds itself in the user's namespace: its output
// cache (`_`, `_5`, `Out`, `_oh`), input history (`_i3`, `In`, `_ih`) and
// folders (`_dh`).
bool is_shell_name(nb::handle name);
// True for the names of IPython's output cache that hold a cell's value:
// `_`, `__`, `___` and `_<n>`.
bool is_output_cache_name(nb::handle name);
// True for the names exported code needs (`pd`, `np`): a frame of that name
// would shadow them.
bool shadows_code_names(nb::handle name);

// ---------------------------------------------------------------- labels

// Whether two labels (column names, option values) are one label, as pandas
// matches labels: the same object; NaN and any other float NaN (Python's or
// numpy's), which pandas finds under any NaN though NaN equals nothing; or
// `a == b` where that gives a truth value (a bool, numpy's bool). A label
// whose `==` gives something else (pd.NA, whose comparisons give pd.NA) or
// fails is only itself. Two tuples, or two lists, are compared entry by
// entry, so that lists of labels and tuples of choices compare alike.
bool same_label(nb::handle a, nb::handle b);
// The position of the first entry of `labels` (any iterable) that is the
// label `label` (same_label), or -1.
long find_label(nb::handle labels, nb::handle label);
// A float NaN, Python's or numpy's.
bool is_nan_label(nb::handle label);

// ---------------------------------------------------------------- classes

// A strong reference to a class made by a module, for `super(Class, self)`.
// Classes live as long as the process: the reference is never released (a
// static nb::object would be destroyed after the interpreter is gone).
class ClassRef {
  public:
    nb::handle get() const;
    void set(nb::handle cls);
    operator nb::handle() const { return get(); }

  private:
    PyObject *ptr_ = nullptr;
};

// super(cls, self)
nb::object super(nb::handle cls, nb::handle self);

class ClassBuilder {
  public:
    // `bases`: one class or a tuple of classes.
    ClassBuilder(nb::module_ &module, const char *name, nb::handle bases,
                 const char *doc = nullptr);

    // A class attribute (trait, constant, descriptor), in insertion order.
    ClassBuilder &attr(const char *name, nb::handle value);

    // The six synced traits that name a custom widget's browser counterpart.
    ClassBuilder &widget_names(const char *view_name, const char *model_name);
    // A synced trait of any traitlets type: `trait.tag(sync=True)`.
    ClassBuilder &synced_trait(const char *name, nb::handle trait);
    // A synced traitlets.Unicode / Bool trait.
    ClassBuilder &unicode_trait(const char *name, const char *default_value,
                                const char *help = nullptr);
    ClassBuilder &bool_trait(const char *name, bool default_value,
                             const char *help = nullptr);

    // A method; `f` takes the instance (nb::object) first. nanobind refuses
    // None for an annotated parameter unless it is marked: write
    // "name"_a.none() for every nb::object parameter that may be None.
    template <typename Func, typename... Extra>
    ClassBuilder &def(const char *name, Func &&f, const Extra &...extra) {
        ns_[name] = function(name, std::forward<Func>(f), nb::is_method(), extra...);
        return *this;
    }

    // A method wrapped in a Python decorator: `decorator(method)`, stored
    // under `name`; `f` takes the instance first.
    template <typename Func, typename... Extra>
    ClassBuilder &def_decorated(const char *name, nb::handle decorator, Func &&f,
                                const Extra &...extra) {
        ns_[name] = decorator(function(name, std::forward<Func>(f), nb::is_method(), extra...));
        return *this;
    }

    // A staticmethod; `f` takes no instance.
    template <typename Func, typename... Extra>
    ClassBuilder &def_static(const char *name, Func &&f, const Extra &...extra) {
        ns_[name] = builtin("staticmethod")(function(name, std::forward<Func>(f), extra...));
        return *this;
    }

    // A classmethod; `f` takes the class first.
    template <typename Func, typename... Extra>
    ClassBuilder &def_classmethod(const char *name, Func &&f, const Extra &...extra) {
        ns_[name] = builtin("classmethod")(function(name, std::forward<Func>(f), extra...));
        return *this;
    }

    // A read-only property; `get` takes the instance.
    template <typename Get>
    ClassBuilder &property(const char *name, Get &&get, const char *doc = nullptr) {
        nb::object fget = accessor(name, std::forward<Get>(get));
        ns_[name] = builtin("property")(fget, nb::none(), nb::none(), doc_or_none(doc));
        return *this;
    }

    // A read-write property; `set` takes the instance and the value.
    template <typename Get, typename Set>
    ClassBuilder &property(const char *name, Get &&get, Set &&set,
                           const char *doc = nullptr) {
        nb::object fget = accessor(name, std::forward<Get>(get));
        nb::object fset = accessor(name, std::forward<Set>(set));
        ns_[name] = builtin("property")(fget, fset, nb::none(), doc_or_none(doc));
        return *this;
    }

    // `name(callback, remove=False)`: adds or removes `callback` on the
    // CallbackDispatcher that the instance keeps in `dispatcher_attr`.
    ClassBuilder &callback_registrar(const char *name, const char *dispatcher_attr,
                                     const char *doc);

    // A class-level trait handler: traitlets.observe(*names)(f), stored under
    // `name`; `f` takes the instance and the change record.
    template <typename Func>
    ClassBuilder &observe(const char *name, std::initializer_list<const char *> names,
                          Func &&f) {
        return def_decorated(name, observe_decorator(names), std::forward<Func>(f));
    }

    // Makes the class, binds it in the module under its name and, when asked,
    // registers it with ipywidgets. `ref` receives a strong reference.
    nb::object finish(ClassRef *ref = nullptr, bool register_widget = false);

    const nb::object &scope() const { return scope_; }

  private:
    template <typename Func> nb::object accessor(const char *name, Func &&f) {
        if constexpr (std::is_invocable_v<Func, nb::object>)
            static_assert(!is_accessor<std::decay_t<std::invoke_result_t<Func, nb::object>>>::value,
                          "return nb::object, not an attribute accessor");
        return function(name, std::forward<Func>(f), nb::is_method());
    }
    // A nanobind function named `name` in the placeholder scope. nanobind
    // binds it in the scope and would chain a later function of the same name
    // (a property's setter to its getter) as an overload: unbind it again.
    template <typename Func, typename... Extra>
    nb::object function(const char *name, Func &&f, const Extra &...extra) {
        nb::object fn = nb::cpp_function(std::forward<Func>(f), nb::scope(scope_),
                                         nb::name(name), extra...);
        nb::delattr(scope_, name);
        return fn;
    }
    static nb::object doc_or_none(const char *doc);
    static nb::object observe_decorator(std::initializer_list<const char *> names);

    nb::module_ module_;
    std::string name_;
    nb::tuple bases_;
    nb::dict ns_;
    nb::object scope_;
};

// ---------------------------------------------------------------- arguments

// The default of a parameter that must be given: `{"df", frw::required()}`.
inline nb::object required() { return nb::object(); }

// Binds `args`/`kwargs` to named parameters the way a Python signature
// `def f(self, p1=d1, p2=d2, ..., **rest)` does, with Python's error texts.
// Parameters beyond `max_positional` can only be given by keyword. A missing
// required parameter raises Python's "f() missing 1 required positional
// argument: 'a'" (or keyword-only argument).
class Params {
  public:
    struct Param {
        const char *name;
        nb::object default_value; // frw::required() for none
    };

    Params(const std::string &func_qualname, nb::handle args, nb::handle kwargs,
           std::vector<Param> params, long max_positional = -1,
           bool accepts_rest = true);

    nb::object operator[](const char *name) const;
    // True when the caller passed this parameter.
    bool given(const char *name) const;
    // The keywords that matched no parameter, as a fresh dict.
    const nb::dict &rest() const { return rest_; }

  private:
    long index(const char *name) const;
    long index(nb::handle key) const;
    std::vector<Param> params_;
    std::vector<nb::object> values_;
    std::vector<bool> given_;
    nb::dict rest_;
};

// Raises the TypeError Python gives for a function that takes no positional
// argument besides self.
void no_positional(const std::string &func_qualname, nb::handle args);

// Python's own check of `isinstance(value, str) or value is None`, raising
// TypeError that names the argument.
void require_str_or_none(nb::handle value, const char *arg_name);
// The same check for an exact type: `type(value) is expected or value is
// None`. A subclass is refused too (a str subclass may override what the
// code writers rely on), with a TypeError that names the argument.
void require_exact_or_none(nb::handle value, nb::handle expected, const char *arg_name);

// A new dict with the items of a mapping (dict(mapping)); None gives {}.
nb::dict fresh_dict(nb::handle mapping);
// kwargs.pop(name, default_value)
nb::object pop(nb::dict &kwargs, const char *name, nb::object default_value);

// ---------------------------------------------------------------- pandas

// The major version of the pandas that runs (2, 3).
long pandas_major();
// Whether pandas copies on write (pandas 3, or the option switched on): then
// memory that a frame holds is never written through another frame.
bool copy_on_write();

// ---------------------------------------------------------------- widgets

// `__widgets_version__` of the top package.
nb::object widgets_version();
// ipywidgets.CallbackDispatcher()
nb::object callback_dispatcher();
// widget.add_class(c) for each entry of `classes`.
void add_classes(nb::handle widget, nb::handle classes);
// content.get("type", "") of a browser message.
std::string message_type(nb::handle content);
// functools.partial(fn, *bound)
nb::object partial(nb::handle fn, nb::handle bound);

// ---------------------------------------------------------------- threads

// Holds a Python lock (threading.RLock) while it lives; waiting for it
// releases the GIL. A view whose result a background job writes checks that
// the job is still the newest and writes under the same lock with which a
// newer request takes over, so that nothing stale lands after it.
class Holding {
  public:
    explicit Holding(nb::handle lock);
    ~Holding();
    Holding(const Holding &) = delete;
    Holding &operator=(const Holding &) = delete;

  private:
    nb::object lock_;
};
// threading.RLock()
nb::object new_lock();

// Module set-up shared by every module: records `m` as the module that owns
// the code (own_module, module_attr) and turns nanobind's leak report off
// (classes made here live until the interpreter ends).
void init_module(nb::module_ &m);

} // namespace frw
