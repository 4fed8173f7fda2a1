/**
 * The Appearance page of the computer settings: light or dark, the content width with its preview,
 * line numbers, maps in notes and properties at the top of a note. Each choice saves as it is made,
 * through the store's preference setters (the theme through the shell's theme).
 */
import { useLayoutEffect, useRef, useState } from "react";
import { useApp, useAppStore } from "../../common/storeContext";
import { readTheme, setTheme } from "../../looks/theme";
import { editorMeasure, FULL_WIDTH_FROM, previewColumnWidth } from "../../../styles/editorMeasure";
import { useChannelFacts } from "../useChannelFacts";
import type { SettingsPageContext } from "../pageContext";
import { MenuSelect, Switch } from "../widgets";
import { Setting } from "./Setting";

/** The content width range: 60 to 124 characters in steps of 4, where the last step is the full width. */
export const WIDTH_RANGE = { min: 60, max: FULL_WIDTH_FROM, step: 4 } as const;

/** The range's position for a stored measure ("full" or a number of characters). */
export function widthPosition(stored: string): number {
  const m = editorMeasure(stored === "full" ? FULL_WIDTH_FROM : stored);
  return m.chars === "full" ? FULL_WIDTH_FROM : m.chars;
}

/** The measure to store for a range position: "full" at the end, else the characters. */
export function widthValue(position: number): string {
  const m = editorMeasure(position);
  return m.chars === "full" ? "full" : String(m.chars);
}

const THEMES = [
  ["light", "Light"],
  ["dark", "Dark"],
  ["system", "Match my computer"],
] as const;

const MAPS = [
  { value: "ask", label: "Ask each time", hint: "A list of places until you choose Show map" },
  { value: "always", label: "Always show", hint: "Maps load when they come into view" },
  { value: "never", label: "Never", hint: "Maps show their places as a list only" },
];

const MAPS_HINT =
  "A map in a Base comes from OpenStreetMap. Each map shown sends OpenStreetMap your IP address and the position of the area on screen. Nothing from your notes is sent.";

const PROPERTIES = [
  { value: "visible", label: "Open", hint: "Shown as a panel above the note" },
  { value: "hidden", label: "Folded", hint: "One Properties bar; open it to see them" },
  { value: "source", label: "Source", hint: "Shown as plain YAML" },
];

function ThemeChoice({ say }: { say(text: string): void }) {
  const [mode, setMode] = useState(readTheme);
  return (
    <fieldset className="settings-section">
      <legend>Light or dark</legend>
      {THEMES.map(([id, label]) => (
        <label key={id} className="settings-choice">
          <input
            type="radio"
            name="settings-theme"
            checked={mode === id}
            onChange={() => {
              setTheme(id);
              setMode(id);
              say(`Saved. ${label}.`);
            }}
          />{" "}
          {label}
        </label>
      ))}
      <p className="settings-hint">Choices on this page save as you make them.</p>
    </fieldset>
  );
}

/** The width of one character of the body font at the large size; 9 px when it cannot be measured. */
function characterWidth(): number {
  try {
    const context = document.createElement("canvas").getContext("2d");
    if (context === null) return 9;
    const style = getComputedStyle(document.documentElement);
    const size = style.getPropertyValue("--fs-lg").trim() || "16px";
    const family = style.getPropertyValue("--font-body").trim() || "sans-serif";
    context.font = `${size} ${family}`;
    const width = context.measureText("0".repeat(20)).width / 20;
    return width > 0 ? width : 9;
  } catch {
    return 9;
  }
}

/** Skeleton lines of a note, with its text column as wide as the measure would make it in the editor. */
function WidthPreview({ chars }: { chars: number | "full" }) {
  const frame = useRef<HTMLDivElement>(null);
  const [column, setColumn] = useState<number | null>(null);
  useLayoutEffect(() => {
    const previewWidth = frame.current?.clientWidth || 320;
    const gutter = parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--editor-gutter")) || 64;
    const pane = document.querySelector<HTMLElement>(".editor-column")?.clientWidth || 960;
    const measure = chars === "full" ? "full" : chars * characterWidth();
    setColumn(previewColumnWidth(measure, pane, gutter, previewWidth));
  }, [chars]);
  return (
    <figure className="width-preview">
      <div ref={frame} className="width-preview-frame" aria-hidden="true">
        <div className="width-preview-column" style={column === null ? undefined : { width: column }}>
          <span className="width-preview-title" />
          {[92, 78, 85, 45].map((w) => (
            <span key={w} className="width-preview-line" style={{ width: `${w}%` }} />
          ))}
        </div>
      </div>
      <figcaption className="settings-hint">About how a note will sit in your window.</figcaption>
    </figure>
  );
}

function ContentWidth() {
  const store = useAppStore();
  const stored = useApp((s) => s.editorMeasure);
  const position = widthPosition(stored);
  const measure = editorMeasure(position);
  return (
    <section className="settings-section" aria-labelledby="content-width-heading">
      <h3 id="content-width-heading">Content width</h3>
      <p className="settings-hint" id="content-width-hint">
        How wide the text runs before it wraps. Drag to the end for the full window.
      </p>
      <div className="settings-actions">
        <input
          type="range"
          min={WIDTH_RANGE.min}
          max={WIDTH_RANGE.max}
          step={WIDTH_RANGE.step}
          value={position}
          aria-labelledby="content-width-heading"
          aria-describedby="content-width-hint"
          aria-valuetext={measure.label}
          onChange={(e) => store.getState().setEditorMeasure(widthValue(Number(e.target.value)))}
        />
        <output>{measure.label}</output>
      </div>
      <WidthPreview chars={measure.chars} />
    </section>
  );
}

export default function AppearancePage({ ctx }: { ctx: SettingsPageContext }) {
  const store = useAppStore();
  const lineNumbers = useApp((s) => s.lineNumbers);
  const mapsMode = useApp((s) => s.mapsMode);
  const propertiesMode = useApp((s) => s.propertiesMode);
  const channelOpen = useApp((s) => s.vault !== null);
  const channel = useChannelFacts();
  return (
    <div className="settings-sections">
      <ThemeChoice say={ctx.say} />
      <ContentWidth />
      <Setting id="line-numbers" title="Line numbers" hint="Show a line-number gutter in the editor.">
        <Switch label="Line numbers" checked={lineNumbers} onChange={(on) => store.getState().setLineNumbers(on)} />
      </Setting>
      <Setting id="maps" title="Maps in notes" hint={MAPS_HINT}>
        <MenuSelect
          label="Maps in notes"
          value={mapsMode}
          options={MAPS}
          onChange={(mode) => store.getState().setMapsMode(mode)}
        />
      </Setting>
      <Setting
        id="properties"
        title="Properties at the top of a note"
        hint="How a note's YAML frontmatter is shown at the top of the note."
      >
        <MenuSelect
          label="Properties at the top of a note"
          value={propertiesMode}
          options={PROPERTIES}
          onChange={(mode) => store.getState().setPropertiesMode(mode)}
        />
      </Setting>
      <section className="settings-section">
        <p className="settings-hint">
          Folder and note colours are now in a channel&apos;s settings, under General, because everyone who can open the
          channel sees them.
        </p>
        {channelOpen ? (
          <button type="button" className="link-button" onClick={() => ctx.open("channel", "general")}>
            Go to {channel.name}, General
          </button>
        ) : null}
      </section>
    </div>
  );
}
