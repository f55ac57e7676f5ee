// A widget model whose comm closed with its notebook sends nothing, and a
// closed model lets go of its comm.
//
// A notebook that closes disposes of its kernel connection, and of every
// comm on it, before the views of its outputs are removed; its widget
// models still count as live, as their kernel sent no close. A view of a
// widget that counts its views (plotly's figure widget: its view count tells
// the kernel when a figure that was replaced may close) gives its count
// back as it is removed, and that sync, through a comm that is gone, can
// only fail: "Could not send widget sync message". A model whose comm is
// disposed keeps its changes to itself; while the comm lives, every change
// goes out as before.
//
// JupyterLab's kernel connection keeps each comm it ever made (the comm
// listens to the kernel's status for as long as the connection lives), and
// with it the comm's handlers, which ipywidgets binds to the model: a
// closed model, its state (a figure's points) and its views stayed in the
// page's memory. A model that closes takes its handlers off its comm.

const WRAPPED = Symbol('frondwise closed comms');

/** The kernel connection's comm under a model's comm. */
interface IServicesComm {
  isDisposed?: boolean;
  onMsg?: unknown;
  onClose?: unknown;
}

/** A widget model, as far as its comm is read here. */
interface IModelLike {
  comm?: { jsServicesComm?: IServicesComm };
}

const ignore = (): void => undefined;

/** Whether the comm of `model` is disposed: nothing it sends arrives. */
export function commGone(model: unknown): boolean {
  return (model as IModelLike).comm?.jsServicesComm?.isDisposed === true;
}

/**
 * Keeps `save_changes` of the widget model prototype `proto` from a comm
 * that is gone, and has `close` take the model's handlers off its comm.
 */
export function installClosedComms(proto: {
  save_changes: (...args: any[]) => unknown;
  close?: (...args: any[]) => unknown;
}): void {
  const tagged = proto as typeof proto & { [WRAPPED]?: true };
  if (tagged[WRAPPED]) {
    return;
  }
  const save = proto.save_changes;
  proto.save_changes = function (this: unknown, ...args: any[]): unknown {
    return commGone(this) ? undefined : save.apply(this, args);
  };
  const close = proto.close;
  if (typeof close === 'function') {
    proto.close = function (this: unknown, ...args: any[]): unknown {
      // The model forgets its comm as it closes.
      const comm = (this as IModelLike).comm?.jsServicesComm;
      const closed = close.apply(this, args);
      if (comm) {
        comm.onMsg = ignore;
        comm.onClose = ignore;
      }
      return closed;
    };
  }
  Object.defineProperty(proto, WRAPPED, { value: true });
}
