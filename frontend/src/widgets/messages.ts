// The custom messages between the frondwise views and their kernel side.
// Every message names its kind in `type`, the one key the kernel reads.

import { WidgetModel, WidgetView } from '@jupyter-widgets/base';

/** Every custom message the browser sends to the kernel. */
export type BrowserMessage =
  /** A click on a clickable box, a tab header or a glimpse row. */
  | { type: 'on_click' }
  /** A click on a row of the column overview: its position and name. */
  | { type: 'on_click'; index: number; name: string }
  /** The rows of the column overview in view, `[first, last)`. */
  | { type: 'on_view'; first: number; last: number }
  /** A click on a tab header's close control. */
  | { type: 'on_close' }
  /** Enter in a text field, sent after the field's final text. */
  | { type: 'on_press_enter' }
  /** A user's choice in a dropdown: the labels it asks the kernel to hold. */
  | { type: 'on_change'; itemsDropdownSelect: unknown[] }
  /** The UI thread relay's answer: the browser has caught up. */
  | { type: 'on_trigger' }
  /** Esc in a focus frame that nothing inside it took. */
  | { type: 'escape' }
  /** The grid's cell code from before its interface wrote into the cell. */
  | { type: 'frw_initial_user_code'; code: string }
  /** Text the user highlighted inside one cell of the grid's column `column_index`. */
  | { type: 'frw_text_highlight'; column_index: number; text: string }
  /** The grid asks for the cells of a window of its frame number `frame`. */
  | {
      type: 'frw_grid_window';
      frame: number;
      request: number;
      row_start: number;
      row_stop: number;
      column_start: number;
      column_stop: number;
    };

/** The custom messages the kernel sends that carry a `type`. */
export type KernelMessage =
  /** Move the keyboard focus into the widget's input. */
  | { type: 'focus' }
  /** Scroll the widget into view. */
  | { type: 'reveal' }
  /** Redraw a dropdown from the selection the kernel holds. */
  | { type: 'rerender' }
  /** The exported code of a frame's history, for the grid's cell. */
  | {
      type: 'frw_live_code_export';
      code_export: string;
      initial_user_code: string;
      /** The cell's code with its last expression bound to the frame's name. */
      named_user_code?: string;
      /** That binding alone. */
      name_definition?: string;
      /** The key of the frame's block in the cell. */
      block_key?: string;
      /** The keys of the interface's blocks, in the order they stand. */
      cell_keys?: string[];
    }
  /** The window the grid asked for (an IGridWindow as JSON text). */
  | {
      type: 'frw_grid_window';
      request: number;
      frame: number;
      window_json: string;
    };

/**
 * The cells of rows [row_start, row_stop) and columns [column_start,
 * column_stop) of the grid's frame number `frame`, as text.
 */
export interface IGridWindow {
  frame: number;
  row_start: number;
  row_stop: number;
  column_start: number;
  column_stop: number;
  /** The index labels of the rows. */
  index: string[];
  /** One list of cell texts per row. */
  rows: string[][];
}

/** Whether `content` from the kernel is a message of kind `type`. */
export function isKernelMessage<T extends KernelMessage['type']>(
  content: unknown,
  type: T
): content is Extract<KernelMessage, { type: T }> {
  return (
    typeof content === 'object' &&
    content !== null &&
    (content as { type?: unknown }).type === type
  );
}

/**
 * Send `message` to the kernel side of a widget. A view sends through its
 * model with the view's callbacks, as ipywidgets does.
 */
export function sendToKernel(
  sender: WidgetModel | WidgetView,
  message: BrowserMessage
): void {
  if (sender instanceof WidgetView) {
    sender.send(message);
  } else {
    // Labels in a message are JSON values, as they came from the kernel.
    sender.send(message as any, {});
  }
}
