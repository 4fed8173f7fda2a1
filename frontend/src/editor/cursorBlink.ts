/**
 * The cursor's blink, kept by a timer instead of a CSS animation. The drawn cursor's own blink
 * restarts its animation on every selection change so that the cursor shows while one types; each
 * restart costs the page another frame right after the key's own and holds up every task queued
 * behind it. Here the cursor shows for half a period after each selection change or focus, then
 * hides and shows every half period while the editor has the focus. No locks; one timer per
 * editor, cleared when the editor goes.
 */
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";

/** A whole blink, shown then hidden, in milliseconds (the drawn cursor's own default). */
const BLINK_PERIOD = 1200;

const hiddenClass = "cm-cursorLayer-off";

const blinkTimer = ViewPlugin.fromClass(
  class {
    private timer: ReturnType<typeof setTimeout> | null = null;
    private hidden = false;

    constructor(private readonly view: EditorView) {
      this.restart();
    }

    update(update: ViewUpdate) {
      if (update.selectionSet || update.focusChanged) this.restart();
    }

    destroy() {
      if (this.timer !== null) clearTimeout(this.timer);
    }

    /** Shows the cursor now and starts the blink again from its shown half. */
    private restart() {
      if (this.timer !== null) clearTimeout(this.timer);
      this.timer = null;
      if (this.hidden) this.show(true);
      if (this.view.hasFocus) this.timer = setTimeout(this.flip, BLINK_PERIOD / 2);
    }

    private readonly flip = () => {
      this.timer = null;
      if (!this.view.hasFocus) return this.show(true);
      this.show(this.hidden);
      this.timer = setTimeout(this.flip, BLINK_PERIOD / 2);
    };

    private show(shown: boolean) {
      this.hidden = !shown;
      // This editor's own layer (an editor drawn inside a widget has its own).
      this.view.scrollDOM.querySelector(":scope > .cm-cursorLayer")?.classList.toggle(hiddenClass, this.hidden);
    }
  },
);

/** The drawn cursor's blink without its animation: add beside `drawSelection()`. */
export const cursorBlink = [
  blinkTimer,
  EditorView.baseTheme({
    // Over the drawn cursor's own animation (which its inline style keeps renaming to restart).
    ".cm-cursorLayer": { animation: "none !important" },
    [`.cm-cursorLayer.${hiddenClass}`]: { opacity: "0" },
  }),
];
