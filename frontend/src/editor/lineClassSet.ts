/**
 * Collects classes (and attributes) per line and turns them into line decorations: classes of
 * one line are joined with spaces. Shared by the modules that style whole lines.
 */
import type { Range } from "@codemirror/state";
import { Decoration, type DecorationSet } from "@codemirror/view";

/** Line classes keyed by the line's start. */
export class LineClassSet {
  private lines = new Map<number, { classes: string[]; attributes: Record<string, string> }>();

  /** Adds a class (and attributes) to the line starting at `lineFrom`. */
  add(lineFrom: number, className: string, attributes?: Record<string, string>): void {
    let entry = this.lines.get(lineFrom);
    if (!entry) this.lines.set(lineFrom, (entry = { classes: [], attributes: {} }));
    if (!entry.classes.includes(className)) entry.classes.push(className);
    if (attributes) Object.assign(entry.attributes, attributes);
  }

  /** The line decorations, in no particular order. */
  ranges(): Range<Decoration>[] {
    return [...this.lines].map(([from, { classes, attributes }]) =>
      Decoration.line({ class: classes.join(" "), attributes }).range(from),
    );
  }

  /** The line decorations as a set. */
  finish(): DecorationSet {
    return Decoration.set(this.ranges(), true);
  }
}
