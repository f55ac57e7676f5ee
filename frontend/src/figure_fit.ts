// The interface's plotly figures take the width of the box that shows them.
//
// plotly sizes a figure to its box when it draws it, and then follows the
// window's width alone. The figure widget draws before its box is on the
// page (so at plotly's default width), and a box also changes width while
// the window keeps its own: the file browser opening beside the notebook, a
// split notebook. A figure that the kernel marked as fitting its box (it
// draws it with plotly's "responsive" setting) is watched from the moment it
// shows, and drawn anew whenever its box and its drawn width differ.

/** The class the kernel gives a figure that takes its box's width. */
export const FITS_ITS_BOX = 'frondwise-figure';

/**
 * The animation that the stylesheet runs on such a figure: it starts when
 * the figure shows (first drawn, or shown again after being hidden), which
 * tells where it is without watching the page's every change.
 */
const SHOWN = 'frondwise-figure-shown';

/** What a plotly figure element holds of plotly's state. */
interface IPlotElement extends HTMLElement {
  _fullLayout?: { width?: number };
  layout?: { width?: number | null; autosize?: boolean | null };
  /** plotly's own resize of a figure drawn with "responsive". */
  _responsiveChartHandler?: () => void;
}

/**
 * Draws the figure anew at its box's width where the two differ. plotly's
 * resize takes the width of the figure's element, which its box gives it;
 * it waits a moment and draws once for a burst of calls.
 */
function fit(figure: IPlotElement): void {
  const resize = figure._responsiveChartHandler;
  const drawn = figure._fullLayout?.width;
  const layout = figure.layout ?? {};
  if (
    !resize ||
    drawn === undefined ||
    !figure.isConnected ||
    !figure.clientWidth ||
    // A width or autosize=False that came with a later edit is kept.
    typeof layout.width === 'number' ||
    layout.autosize === false ||
    Math.abs(drawn - figure.clientWidth) < 1
  ) {
    return;
  }
  resize();
}

let observer: ResizeObserver | null = null;
const watched = new WeakSet<Element>();

// Its first report comes at once; later ones when the box changes width,
// when plotly's drawing changes the figure's height, and when the figure
// leaves the page: it is then let go, and watched again should it show
// again. Made here, not where a figure is first watched, so that the
// page's watcher holds no figure of its own.
const refit = (entries: ResizeObserverEntry[]): void => {
  for (const entry of entries) {
    const figure = entry.target as IPlotElement;
    if (figure.isConnected) {
      fit(figure);
    } else {
      observer?.unobserve(figure);
      watched.delete(figure);
    }
  }
};

function watch(figure: IPlotElement): void {
  if (!watched.has(figure)) {
    watched.add(figure);
    observer ??= new ResizeObserver(refit);
    observer.observe(figure);
  }
  fit(figure);
}

/** Fit every figure the kernel marks, from now on. */
export function installFigureFit(): void {
  document.addEventListener(
    'animationstart',
    event => {
      const target = event.target;
      if (
        event.animationName === SHOWN &&
        target instanceof HTMLElement &&
        target.classList.contains(FITS_ITS_BOX)
      ) {
        watch(target as IPlotElement);
      }
    },
    true
  );
}
