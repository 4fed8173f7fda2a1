/**
 * The Base embed of the editor's live preview: `![[Tasks.base#View]]` on a paragraph of its own, or
 * a fenced `base` block, drawn as a block widget that works its view out in the Bases worker. The
 * widget stays the same while its target, text, source and regeneration count are equal, and refills
 * in place when only the count rose (a Base refresh or a change of the maps preference).
 */
import type { EditorView } from "@codemirror/view";
import { BlockWidget } from "../editor/blockWidgets";
import { el } from "./baseDom";
import type { BaseEmbedTarget, BaseSource } from "./baseEmbedTarget";

/** Fills `host` with the embed's view, once the Bases chunk has loaded; failures are shown inside it. */
function fillWhenLoaded(
  host: HTMLElement,
  target: BaseEmbedTarget,
  source: BaseSource,
  follow?: (target: string) => void,
): void {
  void import("./basesChunk").then(
    (bases) => bases.fillBaseEmbed(host, target, source, follow),
    () => {
      console.error("[bases] could not load the Bases code");
      host.replaceChildren(el("p", "cm-base-message", "This Base could not be shown."));
    },
  );
}

/** The block widget of one Base embed. */
export class BaseEmbedWidget extends BlockWidget {
  constructor(
    readonly target: BaseEmbedTarget,
    readonly generation: number,
    readonly source: BaseSource,
    readonly follow?: (target: string) => void,
  ) {
    super();
  }

  private sameTarget(other: BaseEmbedWidget): boolean {
    return (
      other.target.path === this.target.path &&
      other.target.view === this.target.view &&
      other.target.text === this.target.text &&
      other.source === this.source
    );
  }

  eq(other: BlockWidget): boolean {
    return other instanceof BaseEmbedWidget && this.sameTarget(other) && other.generation === this.generation;
  }

  updateDOM(dom: HTMLElement, _view: EditorView): boolean {
    // Only a new regeneration count: refill the same element in place.
    return this.refillFrom(dom);
  }

  /** Refills `dom` when it shows this widget's target; answers whether it did. */
  refillFrom(dom: HTMLElement): boolean {
    if (dom.dataset.base !== (this.target.path ?? "") || !dom.classList.contains("cm-base-embed")) return false;
    const shown = widgets.get(dom);
    if (!shown || !this.sameTarget(shown)) return false;
    widgets.set(dom, this);
    fillWhenLoaded(dom, this.target, this.source, this.follow);
    return true;
  }

  render(): HTMLElement {
    const dom = document.createElement("div");
    dom.className = "cm-base-embed";
    dom.dataset.base = this.target.path ?? "";
    dom.textContent = "Loading…";
    widgets.set(dom, this);
    fillWhenLoaded(dom, this.target, this.source, this.follow);
    return dom;
  }

  get estimatedHeight(): number {
    return 120;
  }

  ignoreEvent(): boolean {
    return true;
  }
}

const widgets = new WeakMap<HTMLElement, BaseEmbedWidget>();
