/** A Lumino signal without arguments: its slots, called in order. */
export class Signal {
  connect(slot: () => void): boolean {
    this.slots.add(slot);
    return true;
  }
  disconnect(slot: () => void): boolean {
    return this.slots.delete(slot);
  }
  emit(): void {
    for (const slot of [...this.slots]) {
      slot();
    }
  }
  readonly slots = new Set<() => void>();
}
