import {
  JupyterFrontEnd,
  JupyterFrontEndPlugin
} from '@jupyterlab/application';

import { IJupyterWidgetRegistry, WidgetModel } from '@jupyter-widgets/base';
import { IRenderMimeRegistry } from '@jupyterlab/rendermime';

import { MODULE_NAME, MODULE_VERSION } from './version';
import { setApplication } from './application';
// Wraps the widget renderer before the first output renders, so it is
// needed at activation.
// eslint-disable-next-line jupyter/prefer-lazy-imports
import { installStaticFallback } from './static_fallback';
import { installFigureFit } from './figure_fit';
import { installQuietEdits } from './plotly_edits';
import { installPlotlyScripts } from './plotly_script';
import { followCommsOfKernels, installClosedComms } from './closed_comms';

import '../style/index.css';

/**
 * Registers the frondwise widget module with the ipywidgets manager.
 *
 * The widget classes are loaded lazily: the first time the kernel asks for a
 * model of module "frondwise" the manager awaits `exports()`.
 */
const plugin: JupyterFrontEndPlugin<void> = {
  id: 'frondwise:plugin',
  description: 'Widgets of the frondwise DataFrame interface.',
  requires: [IJupyterWidgetRegistry, IRenderMimeRegistry],
  autoStart: true,
  activate: (
    _app: JupyterFrontEnd,
    registry: IJupyterWidgetRegistry,
    rendermime: IRenderMimeRegistry
  ): void => {
    // The grid writes the live code export into the notebook cell that shows it.
    setApplication(_app);
    // An interface whose widgets are gone shows its output's static table.
    installStaticFallback(rendermime);
    // Its plotly figures take the width of their box, beside the file browser too.
    installFigureFit();
    // An edit of a figure from the kernel redraws what it changes alone.
    installQuietEdits();
    // The kernel's figure widgets load plotly's script once per page.
    installPlotlyScripts();
    // A model whose comm closed with its notebook sends nothing, and a
    // closed widget leaves nothing of itself in the page.
    installClosedComms(WidgetModel.prototype);
    followCommsOfKernels(_app.serviceManager.kernels);
    registry.registerWidget({
      name: MODULE_NAME,
      version: MODULE_VERSION,
      exports: async () => import('./widgets')
    });
  }
};

export default plugin;
