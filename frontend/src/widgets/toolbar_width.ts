// What the main window's toolbar needs to show its buttons with their labels
// (the measuring itself is in toolbar_fit.ts).

/** The room the frame's title keeps at least beside the buttons. */
export const TITLE_ROOM = 120;

/**
 * The width the toolbar's children need with their labels: each child at its
 * own width, the title at most TITLE_ROOM, and the gaps between them.
 */
export function neededWidth(
  widths: { width: number; title: boolean }[],
  gap: number
): number {
  let total = 0;
  for (const child of widths) {
    total += child.title ? Math.min(child.width, TITLE_ROOM) : child.width;
  }
  return total + gap * Math.max(0, widths.length - 1);
}
