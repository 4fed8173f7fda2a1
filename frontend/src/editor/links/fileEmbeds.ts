/**
 * File embeds: away from the selection, `![[picture.png]]` and `![[file.pdf]]` are drawn in place
 * once the `EmbedResolver` has said where their target leads. A raised embed generation
 * (`watchEmbedRefresh`) makes every embed widget anew, so each is resolved again.
 */
import { StateEffect, StateField, type Range } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { isActive } from "../activeText";
import { decorationPlugin, textViewOrSelectionChanged, type Span } from "../decorationPlugin";
import { element } from "../elementWidget";
import { assetResolver, pdfFrameElement } from "../hiddenMarks";
import { queueEmbedRetry, type EmbedResolution, type EmbedResolver } from "./embedResolver";
import { hasAttachmentExtension, lineWikiLinks, previewKind } from "./wikiLinkSyntax";

const bumpEmbeds = StateEffect.define<null>();

/** The embed generation: raised to make every embed widget resolve again. */
const embedGeneration = StateField.define<number>({
  create: () => 0,
  update: (n, tr) => (tr.effects.some((e) => e.is(bumpEmbeds)) ? n + 1 : n),
});

const WIDTH = /\|\s*(\d+)\s*(?:x\s*\d+\s*)?$/;
const lastSegment = (path: string) => path.slice(path.lastIndexOf("/") + 1);

class EmbedWidget extends WidgetType {
  constructor(
    readonly target: string,
    readonly kind: "image" | "pdf",
    readonly width: number | null,
    readonly generation: number,
    readonly resolver: EmbedResolver,
    readonly written: string,
  ) {
    super();
  }

  eq(other: WidgetType): boolean {
    return (
      other instanceof EmbedWidget &&
      other.target === this.target &&
      other.width === this.width &&
      other.generation === this.generation &&
      other.resolver === this.resolver &&
      other.written === this.written
    );
  }

  ignoreEvent(): boolean {
    return this.kind === "pdf";
  }

  toDOM(view: EditorView): HTMLElement {
    const span = element("span", "cm-file-embed", this.written);
    const ask = (retried: boolean) =>
      this.resolver.resolve(this.target).then(
        (answer) => this.draw(view, span, answer, retried, () => ask(true)),
        () => undefined,
      );
    void ask(false);
    return span;
  }

  private picture(src: string, alt: string): HTMLImageElement {
    const img = element("img", "cm-md-img");
    img.src = src;
    img.alt = alt;
    if (this.width !== null) img.width = this.width;
    return img;
  }

  private async draw(
    view: EditorView,
    span: HTMLElement,
    answer: EmbedResolution,
    retried: boolean,
    again: () => void,
  ): Promise<void> {
    const show = (...nodes: Node[]) => span.replaceChildren(...nodes);
    switch (answer.kind) {
      case "file": {
        const source = `/${answer.path}`;
        const src = this.resolver.fileUrl
          ? await this.resolver.fileUrl(source).catch(() => null)
          : view.state.facet(assetResolver)(source);
        if (src === null) return;
        const name = lastSegment(answer.path);
        show(this.kind === "pdf" ? pdfFrameElement(src, name) : this.picture(src, name));
        return;
      }
      case "elsewhere": {
        if (this.kind !== "image" || !this.resolver.pictureUrl) return;
        const url = await this.resolver.pictureUrl(answer).catch(() => null);
        if (url !== null) show(this.picture(url, lastSegment(answer.path)));
        return;
      }
      case "unavailable":
        show(element("span", "cm-embed-unavailable", "Not available"));
        if (!retried) queueEmbedRetry(again, () => span.isConnected);
        return;
      case "needs-sync":
        show(element("span", "cm-embed-unavailable", "Not in this channel. Pictures from other channels need sync."));
        return;
      case "ambiguous": {
        const tie = element("span", "cm-embed-tie", `More than one file is called ${lastSegment(this.target)}`);
        tie.title = answer.paths.join("\n");
        show(tie);
        return;
      }
    }
  }
}

function embeds(resolver: EmbedResolver) {
  return (view: EditorView, ranges: readonly Span[]): DecorationSet => {
    const { state } = view;
    const generation = state.field(embedGeneration);
    const out: Range<Decoration>[] = [];
    for (const { from, to } of ranges) {
      for (let pos = from; pos <= to;) {
        const line = state.doc.lineAt(pos);
        for (const m of lineWikiLinks(state, line.from)) {
          const kind = m.embed ? previewKind(m.target) : null;
          if (kind === null || isActive(state, m.from - 1, m.to)) continue;
          const width = WIDTH.exec(m.inner);
          const written = state.sliceDoc(m.from - 1, m.to);
          const widget = new EmbedWidget(
            m.target,
            kind,
            width ? Number(width[1]) : null,
            generation,
            resolver,
            written,
          );
          out.push(Decoration.replace({ widget }).range(m.from - 1, m.to));
        }
        pos = line.to + 1;
      }
    }
    return Decoration.set(out, true);
  };
}

const generationChanged = (u: ViewUpdate) => u.startState.field(embedGeneration) !== u.state.field(embedGeneration);

/** The file embeds drawn through `resolver`. */
export function fileEmbeds(resolver: EmbedResolver) {
  return [
    embedGeneration,
    decorationPlugin(
      embeds(resolver),
      (u) => textViewOrSelectionChanged(u) || generationChanged(u),
      undefined,
      generationChanged,
    ),
  ];
}

/** A change batch of the channel's files. */
type FileChanges = readonly { path: string; kind?: string }[];

/**
 * Raises the embed generation 600 ms after the last batch of file changes that touched the tree
 * or an attachment. Answers the remover, which also works while the subscription is being made.
 */
export function watchEmbedRefresh(
  view: EditorView,
  subscribe: (listener: (changes: FileChanges) => void) => Promise<() => void> | (() => void),
): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let stopped = false;
  let unsubscribe: (() => void) | undefined;
  const listener = (changes: FileChanges) => {
    if (stopped || !changes.some((c) => c.kind === "tree" || hasAttachmentExtension(c.path))) return;
    clearTimeout(timer);
    timer = setTimeout(() => view.dispatch({ effects: bumpEmbeds.of(null) }), 600);
  };
  void Promise.resolve(subscribe(listener)).then((off) => {
    if (stopped) off();
    else unsubscribe = off;
  });
  return () => {
    stopped = true;
    clearTimeout(timer);
    unsubscribe?.();
  };
}
