// The module name and version under which the widgets are registered with
// the ipywidgets manager. The kernel declares the same values in its models
// (`_model_module`, `_model_module_version`, ...), so the version is read from
// package.json to keep a single source of truth.

declare function require(path: string): any;
const data = require('../package.json');

export const MODULE_NAME: string = data.name;
export const MODULE_VERSION: string = data.version;
