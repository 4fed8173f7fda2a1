// The properties panel: one row per frontmatter key with its type, name and value editor. Every
// write re-reads the live frontmatter and changes only the text of the entry it edits.
import { useEffect, useLayoutEffect, useReducer, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { Text } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { findFrontmatterBlock } from "./frontmatter";
import { parseProperties, type PropertyEntry, type PropertyValue } from "./parseProperties";
import { removeEntry, renameKey, setValue } from "./propertyEdits";
import {
  convertValue,
  displayText,
  isListLike,
  isTagsKey,
  propertyTypeLabels,
  type PropertyType,
  type PropertyTypes,
} from "./propertyTypes";
import { addProperty, dispatchProperties, firstBodyLine, focusTitle, headerFocus } from "./headerFocus";
import { wikiLinkLabel } from "../tables/cellContent";
import { followHolding } from "../links/wikiLinks";

/** What the panel needs from the header. */
export interface PropertiesPanelProps {
  view: EditorView;
  blockText: string;
  readOnly: boolean;
  types: PropertyTypes;
  getPropertyKeys: () => string[];
  getPropertyValues: (key: string) => string[];
  /** Follows a wiki-link; the keys typed until the promise it answers settles go to the note it opens. */
  onNavigate?: (target: string) => unknown;
}

type Field = "name" | "value";

// The icon of each type (24 × 24 view box, drawn with strokes).
const typeIcons: Record<PropertyType, string> = {
  text: "M4 6h16M4 12h10M4 18h13",
  list: "M9 6h11M9 12h11M9 18h11M4.5 6h.01M4.5 12h.01M4.5 18h.01",
  number: "M9 4L7 20M17 4l-2 16M4 9h16M3 15h16",
  checkbox: "M4 4h16v16H4zM8 12l3 3 5-6",
  date: "M4 6h16v14H4zM4 10h16M8 3v4M16 3v4",
  datetime: "M12 3a9 9 0 100 18 9 9 0 000-18zM12 7v5l3 2",
  tags: "M3 12l9-9h8v8l-9 9zM16 8h.01",
  aliases: "M5 8h10M5 12h14M5 16h8",
};

function TypeIcon({ type }: { type: PropertyType }) {
  return (
    <svg className="prop-icon" width="16" height="16" viewBox="0 0 24 24" aria-hidden="true">
      <path d={typeIcons[type]} fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" />
    </svg>
  );
}

const listId = (prefix: string, key: string) => prefix + key.replace(/[^A-Za-z0-9_-]/g, "_");
const entriesOf = (doc: Text): PropertyEntry[] => {
  const block = findFrontmatterBlock(doc);
  const parse = block ? parseProperties(doc, block) : null;
  return parse?.ok ? parse.entries : [];
};

/** The properties panel. */
export function PropertiesPanel(props: PropertiesPanelProps) {
  const { view, blockText, readOnly, types } = props;
  const entries = entriesOf(Text.of(blockText.split("\n")));
  const [, typesChanged] = useReducer((n: number) => n + 1, 0);
  useEffect(() => types.listen(typesChanged), [types]);
  const fields = useRef(new Map<string, HTMLElement>());
  // A row keeps its React identity when this panel renames its key, so its fields stay focused.
  const rowIds = useRef(new Map<string, number>());
  const nextRowId = useRef(0);
  const rowId = (key: string) => {
    if (!rowIds.current.has(key)) rowIds.current.set(key, nextRowId.current++);
    return rowIds.current.get(key)!;
  };
  const renamed = (from: string, to: string) => {
    rowIds.current.set(to, rowId(from));
    rowIds.current.delete(from);
  };
  const field = (index: number, which: Field) => fields.current.get(`${which}:${entries[index]?.key}`);

  const moveFocus = (index: number, which: Field) => {
    if (index < 0) return void focusTitle(view, true);
    if (index >= entries.length) {
      view.focus();
      view.dispatch({ selection: { anchor: firstBodyLine(view) } });
      return;
    }
    field(index, which)?.focus();
  };

  useLayoutEffect(() => {
    const hooks = headerFocus(view);
    hooks.focusFirstProperty = () => !!field(0, "value") && (field(0, "value")!.focus(), true);
    hooks.focusLastProperty = () =>
      !!field(entries.length - 1, "value") && (field(entries.length - 1, "value")!.focus(), true);
    const pending = hooks.pendingNameFocus;
    const name = pending !== undefined ? fields.current.get(`name:${pending}`) : undefined;
    if (name instanceof HTMLInputElement) {
      hooks.pendingNameFocus = undefined;
      name.focus();
      name.select();
    }
  });

  return (
    <div className="prop-panel" role="table" aria-label="Note properties">
      {entries.map((entry, index) => (
        <PropertyRow
          key={rowId(entry.key)}
          {...props}
          entry={entry}
          renamed={renamed}
          taken={entries.map((e) => e.key)}
          register={(which, element) => {
            const id = `${which}:${entry.key}`;
            if (element) fields.current.set(id, element);
            else fields.current.delete(id);
          }}
          move={(step, which) => moveFocus(index + step, which)}
        />
      ))}
      {readOnly ? null : (
        <button type="button" className="prop-add" onClick={() => addProperty(view)}>
          + Add property
        </button>
      )}
    </div>
  );
}

interface RowProps extends PropertiesPanelProps {
  entry: PropertyEntry;
  taken: string[];
  register: (which: Field, element: HTMLElement | null) => void;
  move: (step: number, which: Field) => void;
  /** Tells the panel that this row's key is being renamed. */
  renamed: (from: string, to: string) => void;
}

function PropertyRow({ view, entry, taken, readOnly, types, register, move, renamed, ...props }: RowProps) {
  const type = types.typeOf(entry.key, entry.value);
  const [name, setName] = useState<string | null>(null);
  const [pending, setPending] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const { onNavigate } = props;
  const follow = onNavigate && ((target: string) => followHolding(view, target, onNavigate));
  const showNote = (text: string) => {
    setNote(text);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setNote(null), 4000);
  };

  // The live entry for this row, with the notes for a removed or changed entry.
  const live = (): PropertyEntry | null => {
    const found = entriesOf(view.state.doc).find((e) => e.key === entry.key) ?? null;
    if (!found) showNote("This property was removed.");
    else if (found.raw !== entry.raw) showNote("Changed by someone else while you were typing.");
    return found;
  };
  const write = (value: PropertyValue) => {
    const found = live();
    if (found) dispatchProperties(view, setValue(found, value));
  };
  // True while Enter moves focus from the name to the value, so the name's blur writes nothing more.
  const leavingName = useRef(false);
  /** Renames to the typed name; false when the name is taken. */
  const commitName = (): boolean => {
    const next = name?.trim() ?? "";
    setName(null);
    if (next === "" || next === entry.key) return true;
    if (taken.includes(next)) return (showNote(`There is already a property called "${next}".`), false);
    const found = live();
    if (found) {
      renamed(entry.key, next);
      dispatchProperties(view, renameKey(view.state.doc, found, next));
    }
    return true;
  };
  const commitValue = () => {
    if (pending === null) return;
    setPending(null);
    write(convertValue({ kind: "text", value: pending }, type));
  };
  const remove = () => {
    const found = entriesOf(view.state.doc).find((e) => e.key === entry.key);
    if (found) dispatchProperties(view, removeEntry(view.state.doc, found));
    move(-1, "value");
  };
  const rowKeys = (which: Field) => (event: KeyboardEvent<HTMLInputElement>) => {
    const box = event.currentTarget;
    const atEnd = box.type !== "text" || box.selectionStart === box.value.length;
    const atStart = box.type !== "text" || box.selectionEnd === 0;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      move(event.key === "ArrowDown" ? 1 : -1, which);
    } else if (event.key === "Backspace" && (event.metaKey || event.ctrlKey)) {
      event.preventDefault();
      remove();
    } else if (event.key === "Escape") {
      setName(null);
      setPending(null);
    } else if (which === "name" && event.key === "ArrowRight" && atEnd) {
      event.preventDefault();
      move(0, "value");
    } else if (which === "value" && event.key === "ArrowLeft" && atStart && box.type === "text") {
      event.preventDefault();
      move(0, "name");
    } else if (event.key === "Enter" && !event.defaultPrevented) {
      event.preventDefault();
      if (which === "value") commitValue();
      else if (commitName()) {
        // The value is what a person types next.
        leavingName.current = true;
        move(0, "value");
        leavingName.current = false;
      }
    }
  };

  const shown = displayText(entry.value);
  const values = props.getPropertyValues(entry.key);
  let editor: ReactNode;
  if (type === "checkbox") {
    editor = (
      <input
        ref={(e) => register("value", e)}
        type="checkbox"
        className="prop-checkbox"
        aria-label={`Value of ${entry.key}`}
        checked={entry.value.kind === "checkbox" ? entry.value.value : shown.trim() === "true"}
        disabled={readOnly}
        onChange={(e) => write({ kind: "checkbox", value: e.target.checked })}
        onKeyDown={rowKeys("value")}
      />
    );
  } else if (isListLike(type)) {
    const items = entry.value.kind === "list" ? entry.value.value : shown === "" ? [] : [shown];
    editor = (
      <Chips
        keyName={entry.key}
        items={items}
        readOnly={readOnly}
        register={(e) => register("value", e)}
        onKeys={rowKeys("value")}
        values={values}
        onNavigate={follow}
        write={(next) => write({ kind: "list", value: next })}
      />
    );
  } else {
    const inputType =
      type === "number" ? "number" : type === "date" ? "date" : type === "datetime" ? "datetime-local" : "text";
    const text = type === "datetime" ? shown.replace(/Z$/, "").slice(0, 16) : shown;
    editor = (
      <ValueInput
        type={inputType}
        keyName={entry.key}
        value={pending ?? text}
        readOnly={readOnly}
        register={(e) => register("value", e)}
        values={values}
        onNavigate={follow}
        onChange={setPending}
        onKeyDown={rowKeys("value")}
        onBlur={commitValue}
      />
    );
  }

  return (
    <div className="prop-row" role="row">
      <span className="prop-type-wrap">
        <TypeIcon type={type} />
        <select
          className="prop-type"
          aria-label={`Type of ${entry.key}`}
          value={type}
          disabled={readOnly || isTagsKey(entry.key)}
          onChange={(e) => {
            const next = e.target.value as PropertyType;
            const found = live();
            types.setPropertyType(entry.key, next, types.epoch);
            if (found) dispatchProperties(view, setValue(found, convertValue(found.value, next)));
          }}
        >
          {propertyTypeLabels.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </span>
      <input
        ref={(e) => register("name", e)}
        className="prop-name"
        aria-label="Property name"
        list={listId("prop-keys-", entry.key)}
        value={name ?? entry.key}
        readOnly={readOnly}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={rowKeys("name")}
        onBlur={() => void (leavingName.current || commitName())}
      />
      <datalist id={listId("prop-keys-", entry.key)}>
        {props.getPropertyKeys().map((key) => (
          <option key={key} value={key} />
        ))}
      </datalist>
      {editor}
      {note ? <div className="prop-note">{note}</div> : null}
      {readOnly ? null : (
        <button type="button" className="prop-remove" aria-label={`Remove ${entry.key}`} onClick={remove}>
          ×
        </button>
      )}
    </div>
  );
}

// Draws text with its wiki-links as link spans.
function withLinks(text: string, onNavigate?: (target: string) => void): ReactNode[] {
  const out: ReactNode[] = [];
  let at = 0;
  for (const match of text.matchAll(/\[\[([^\]]*?)\]\]/g)) {
    if (match.index > at) out.push(text.slice(at, match.index));
    const { target, label } = wikiLinkLabel(match[1]);
    out.push(
      <span
        key={match.index}
        className="cm-wikilink"
        data-target={target}
        onMouseDown={(event) => {
          event.preventDefault();
          event.stopPropagation();
          onNavigate?.(target);
        }}
      >
        {label}
      </span>,
    );
    at = match.index + match[0].length;
  }
  if (at < text.length) out.push(text.slice(at));
  return out;
}

function ValueInput(props: {
  type: string;
  keyName: string;
  value: string;
  readOnly: boolean;
  values: string[];
  register: (element: HTMLInputElement | null) => void;
  onNavigate?: (target: string) => void;
  onChange: (text: string) => void;
  onKeyDown: (event: KeyboardEvent<HTMLInputElement>) => void;
  onBlur: () => void;
}) {
  const [focused, setFocused] = useState(false);
  const input = useRef<HTMLInputElement | null>(null);
  const links = props.type === "text" && !focused && /\[\[[^\]]*\]\]/.test(props.value);
  const id = listId("prop-values-", props.keyName);
  return (
    <div className="prop-value-wrap">
      <input
        ref={(e) => {
          input.current = e;
          props.register(e);
        }}
        type={props.type}
        className={`prop-value${links ? " has-links" : ""}`}
        aria-label={`Value of ${props.keyName}`}
        list={id}
        value={props.value}
        readOnly={props.readOnly}
        onChange={(e) => props.onChange(e.target.value)}
        onKeyDown={props.onKeyDown}
        onFocus={() => setFocused(true)}
        onBlur={() => {
          setFocused(false);
          props.onBlur();
        }}
      />
      {links ? (
        <div
          className="prop-links"
          onMouseDown={(event) => {
            event.preventDefault();
            input.current?.focus();
          }}
        >
          {withLinks(props.value, props.onNavigate)}
        </div>
      ) : null}
      <datalist id={id}>
        {props.values.map((value) => (
          <option key={value} value={value} />
        ))}
      </datalist>
    </div>
  );
}

function Chips(props: {
  keyName: string;
  items: string[];
  readOnly: boolean;
  values: string[];
  register: (element: HTMLInputElement | null) => void;
  onKeys: (event: KeyboardEvent<HTMLInputElement>) => void;
  onNavigate?: (target: string) => void;
  write: (items: string[]) => void;
}) {
  const [text, setText] = useState("");
  const input = useRef<HTMLInputElement | null>(null);
  const add = () => {
    const item = text.trim();
    setText("");
    if (item !== "") props.write([...props.items, item]);
  };
  const id = listId("prop-chips-", props.keyName);
  return (
    <div className="prop-chips">
      {props.items.map((item, index) => (
        <span key={`${index}:${item}`} className="prop-chip">
          {withLinks(item, props.onNavigate)}
          {props.readOnly ? null : (
            <button
              type="button"
              aria-label={`Remove ${item}`}
              onClick={() => {
                // The removed chip's button goes with it: the keyboard moves to the list's field.
                input.current?.focus();
                props.write(props.items.filter((_, i) => i !== index));
              }}
            >
              ×
            </button>
          )}
        </span>
      ))}
      <input
        ref={(element) => {
          input.current = element;
          props.register(element);
        }}
        className="prop-chip-input"
        aria-label={`Add to ${props.keyName}`}
        placeholder={props.items.length === 0 ? "Empty" : undefined}
        list={id}
        value={text}
        readOnly={props.readOnly}
        onChange={(e) => setText(e.target.value)}
        onBlur={add}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            add();
          } else if (
            event.key === "Backspace" &&
            text === "" &&
            props.items.length > 0 &&
            !event.metaKey &&
            !event.ctrlKey
          ) {
            event.preventDefault();
            props.write(props.items.slice(0, -1));
          } else props.onKeys(event);
        }}
      />
      <datalist id={id}>
        {props.values.map((value) => (
          <option key={value} value={value} />
        ))}
      </datalist>
    </div>
  );
}
