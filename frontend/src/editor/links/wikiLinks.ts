/**
 * Wiki-links in the editor: a `cm-wikilink` mark over each link (embeds and code left out) with its
 * brackets hidden away from the selection; a mouse-down on a link, or Mod-Enter with the cursor on
 * it, follows its target. Mod-Enter on a markdown link to the web opens it, as its click does.
 * The keys typed while a link is followed are held for the note it opens (see typedAhead).
 */
import { Decoration, EditorView, keymap, type DecorationSet } from "@codemirror/view";
import { Prec, type Range } from "@codemirror/state";
import { isActive } from "../activeText";
import { outsideLinkAt } from "../hiddenMarks";
import { openUrl } from "../../native/shellHelpers";
import {
  HOLD_MS,
  editableField,
  holdTyping,
  holdingTyping,
  insertInto,
  leaveTypingToNextEditor,
  takeTyping,
  typeHeldInto,
} from "../properties/typedAhead";
import { decorationPlugin, textViewOrSelectionChanged, type Span } from "../decorationPlugin";
import { ElementWidget, element } from "../elementWidget";
import { lineWikiLinks } from "./wikiLinkSyntax";

const link = Decoration.mark({ class: "cm-wikilink" });
const hidden = Decoration.replace({});
const separator = Decoration.replace({
  widget: new ElementWidget("wikilink-sep", () => element("span", "cm-wikilink-sep", "›")),
});

function decorations(view: EditorView, ranges: readonly Span[]): DecorationSet {
  const { state } = view;
  const out: Range<Decoration>[] = [];
  for (const { from, to } of ranges) {
    for (let pos = from; pos <= to;) {
      const line = state.doc.lineAt(pos);
      for (const m of lineWikiLinks(state, line.from)) {
        if (m.embed) continue;
        out.push(link.range(m.from, m.to));
        if (isActive(state, m.from, m.to)) continue;
        const bar = m.inner.indexOf("|");
        const hash = m.inner.indexOf("#");
        if (bar >= 0) out.push(hidden.range(m.from, m.from + 3 + bar));
        else {
          out.push(hidden.range(m.from, m.from + 2));
          if (hash >= 0) out.push(separator.range(m.from + 2 + hash, m.from + 3 + hash));
        }
        out.push(hidden.range(m.to - 2, m.to));
      }
      pos = line.to + 1;
    }
  }
  return Decoration.set(out, true);
}

// Made once, as a theme made per editor restyles the whole page at every opening.
const wikiLinkTheme = EditorView.baseTheme({
  ".cm-wikilink": {
    color: "var(--accent-ink, var(--accent))",
    cursor: "pointer",
    borderRadius: "3px",
    padding: "0 2px",
    margin: "0 -2px",
    transition: "background-color 120ms ease",
  },
  ".cm-wikilink:hover": { backgroundColor: "var(--accent-soft, transparent)" },
  ".cm-wikilink-sep": { opacity: "0.55", padding: "0 0.15em" },
  ".cm-embed-unavailable, .cm-embed-tie": {
    fontSize: "var(--text-xs, 0.75em)",
    fontStyle: "italic",
    color: "var(--text-secondary, inherit)",
  },
});

/** The wiki-link (not an embed) around `pos`, its brackets included. */
const linkAt = (view: EditorView, pos: number) =>
  lineWikiLinks(view.state, pos).find((m) => !m.embed && m.from <= pos && pos <= m.to);

/**
 * Calls `onNavigate` with `target`, holding the keys typed from now on for the note it opens:
 * that note's editor types them once it takes the keyboard (see typedAhead). When the follow
 * settles with this editor still on the page (no note opened: a missing or ambiguous link, the
 * note itself) they are typed here at the cursor, or in the note's field that has the keyboard (a
 * property's, a table cell's), as they would have been without the hold. A
 * hold already running (a rename's, a follow's) is left to its owner. The table's cells and the
 * properties' values follow their links through it too.
 */
export function followHolding(view: EditorView, target: string, onNavigate: (target: string) => unknown): void {
  const id = holdingTyping() ? null : holdTyping("", HOLD_MS, undefined, "while the linked note opened");
  const settled = () => {
    if (id === null || !holdingTyping(id)) return;
    const field = document.activeElement;
    if (field !== null && view.dom.contains(field) && editableField(field)) {
      // A property's field or a table's cell box of this note kept the keyboard: they go there.
      insertInto(field, takeTyping());
    } else if (view.dom.isConnected) typeHeldInto(view, view.state.selection.main.head);
    else leaveTypingToNextEditor();
  };
  let followed: unknown;
  try {
    followed = onNavigate(target);
  } finally {
    void Promise.resolve(followed).then(settled, settled);
  }
}

/**
 * The wiki-link marks, their clicks and Mod-Enter on them (the keyboard's way to follow a link, a
 * web link too; off a link the key keeps its usual meaning), which call `onNavigate` with the
 * link's target; when it answers a promise, the keys typed until it settles are held for the note
 * it opens.
 */
export function wikiLinks(onNavigate?: (target: string) => unknown) {
  const follow = (view: EditorView) => {
    const { main } = view.state.selection;
    if (!main.empty) return false;
    const hit = onNavigate ? linkAt(view, main.head) : undefined;
    if (hit) {
      followHolding(view, hit.target, onNavigate!);
      return true;
    }
    const href = outsideLinkAt(view.state, main.head);
    if (href === undefined) return false;
    void openUrl(href).catch(() => undefined);
    return true;
  };
  return [
    decorationPlugin(decorations, textViewOrSelectionChanged, {
      mousedown(event, view) {
        const target = (event.target as Element).closest?.(".cm-wikilink");
        if (!target || !onNavigate) return false;
        const pos = view.posAtCoords({ x: event.clientX, y: event.clientY }) ?? view.posAtDOM(target);
        const hit = linkAt(view, pos);
        if (!hit) return false;
        event.preventDefault();
        followHolding(view, hit.target, onNavigate);
        return true;
      },
    }),
    Prec.high(keymap.of([{ key: "Mod-Enter", run: follow }])),
    wikiLinkTheme,
  ];
}
