// A widget model whose comm closed with its notebook sends nothing.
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

const WRAPPED = Symbol('frondwise closed comms');

/** A widget model, as far as its comm is read here. */
interface IModelLike {
  comm?: { jsServicesComm?: { isDisposed?: boolean } };
}

/** Whether the comm of `model` is disposed: nothing it sends arrives. */
export function commGone(model: unknown): boolean {
  return (model as IModelLike).comm?.jsServicesComm?.isDisposed === true;
}

/** Keeps `save_changes` of the widget model prototype `proto` from a comm that is gone. */
export function installClosedComms(proto: {
  save_changes: (...args: any[]) => unknown;
}): void {
  const tagged = proto as typeof proto & { [WRAPPED]?: true };
  if (tagged[WRAPPED]) {
    return;
  }
  const save = proto.save_changes;
  proto.save_changes = function (this: unknown, ...args: any[]): unknown {
    return commGone(this) ? undefined : save.apply(this, args);
  };
  Object.defineProperty(proto, WRAPPED, { value: true });
}
