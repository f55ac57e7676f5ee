// The JupyterLab application, kept for widget code that must reach the
// notebook around a view: the grid writes its code into the cell showing it.
// A module of its own, so that the plugin can hand the application over
// without loading the widget classes before the first widget is drawn.

import type { JupyterFrontEnd } from '@jupyterlab/application';

let application: JupyterFrontEnd | null = null;

/** Keep the application (called once by the plugin). */
export function setApplication(app: JupyterFrontEnd): void {
  application = app;
}

/** The application, or null before the plugin has started. */
export function getApplication(): JupyterFrontEnd | null {
  return application;
}
