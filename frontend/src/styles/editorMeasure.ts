/**
 * The editor column's measure: the user's line length in characters, 60 to 120 in steps of 4, or
 * the full width for a chosen value of 124 or more. It replaces `--editor-measure` on the column.
 */
export const DEFAULT_MEASURE = 88;
export const FULL_WIDTH_FROM = 124;

export interface Measure {
  /** The characters, or "full" for the whole width. */
  chars: number | "full";
  /** The value of `--editor-measure`. */
  css: string;
  label: string;
}

/** Reads a stored or chosen measure: rounded to a multiple of 4 and clamped; unreadable is 88. */
export function editorMeasure(value: unknown): Measure {
  const n = typeof value === "number" ? value : typeof value === "string" ? Number(value) : NaN;
  if (!Number.isFinite(n)) return editorMeasure(DEFAULT_MEASURE);
  if (n >= FULL_WIDTH_FROM) return { chars: "full", css: "100%", label: "Full width" };
  const chars = Math.min(120, Math.max(60, Math.round(n / 4) * 4));
  return { chars, css: `${chars}ch`, label: `${chars} characters` };
}

/**
 * The width of the text column in a preview `previewWidth` wide of a pane `paneWidth` wide: the
 * column the pane would show (the measure, at most the pane less both gutters; the whole pane less
 * the gutters at full width), scaled by the preview's share of the pane. `measurePx` is the measure
 * in pixels at the pane's font.
 */
export function previewColumnWidth(
  measurePx: number | "full",
  paneWidth: number,
  gutter: number,
  previewWidth: number,
): number {
  const room = paneWidth - 2 * gutter;
  const column = measurePx === "full" ? room : Math.min(measurePx, room);
  return (Math.max(0, column) * previewWidth) / paneWidth;
}
