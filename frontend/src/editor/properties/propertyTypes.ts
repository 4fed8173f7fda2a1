// Property types: the eight types, the type of an entry, converting a value to another type, and
// the channel's stored types in `.context/types.json`.
import { getVaultTypes, setVaultTypes } from "../../native/commands";
import type { PropertyValue } from "./parseProperties";

/** The types a property can have. */
export type PropertyType = "text" | "list" | "number" | "checkbox" | "date" | "datetime" | "tags" | "aliases";

/** Every type with its label, in menu order. */
export const propertyTypeLabels: [PropertyType, string][] = [
  ["text", "Text"],
  ["list", "List"],
  ["number", "Number"],
  ["checkbox", "Checkbox"],
  ["date", "Date"],
  ["datetime", "Date & time"],
  ["tags", "Tags"],
  ["aliases", "Aliases"],
];

const knownTypes = new Set<string>(propertyTypeLabels.map(([type]) => type));

/** Whether a type edits its value as a list of chips. */
export const isListLike = (type: PropertyType) => type === "list" || type === "tags" || type === "aliases";

/** Whether a key is the tags key, whose type is fixed. */
export const isTagsKey = (key: string) => key.toLowerCase() === "tags";

/** The type of an entry from its stored type, its key and its value. */
export function entryType(key: string, value: PropertyValue, stored?: PropertyType): PropertyType {
  if (isTagsKey(key)) return "tags";
  if (stored) return stored;
  const lower = key.toLowerCase();
  if (lower === "tag") return "tags";
  if (lower === "aliases" || lower === "alias") return "aliases";
  return value.kind;
}

/** The value as one line of text: a list's items joined by ", ". */
export function displayText(value: PropertyValue): string {
  return value.kind === "list" ? value.value.join(", ") : String(value.value);
}

/** The value converted to a type, from its display text. */
export function convertValue(value: PropertyValue, type: PropertyType): PropertyValue {
  const text = displayText(value);
  if (isListLike(type)) {
    if (value.kind === "list") return value;
    return { kind: "list", value: text === "" ? [] : text.split(",").map((part) => part.trim()) };
  }
  switch (type) {
    case "number": {
      const number = Number(text);
      return text.trim() !== "" && Number.isFinite(number)
        ? { kind: "number", value: number }
        : { kind: "text", value: text };
    }
    case "checkbox":
      return { kind: "checkbox", value: text.trim() === "true" };
    case "date":
      return { kind: "date", value: text.slice(0, 10) };
    case "datetime":
      return { kind: "datetime", value: text };
    default:
      return { kind: "text", value: text };
  }
}

/** Reads the types file's text, keeping only entries of a known type. */
export function readTypesFile(text: string | null): Map<string, PropertyType> {
  const types = new Map<string, PropertyType>();
  if (!text) return types;
  try {
    const parsed = JSON.parse(text) as { types?: Record<string, unknown> };
    for (const [key, type] of Object.entries(parsed?.types ?? {})) {
      if (typeof type === "string" && knownTypes.has(type)) types.set(key, type as PropertyType);
    }
  } catch {
    // An unreadable file means no stored types.
  }
  return types;
}

/** The types file's text for a set of types. */
const writeTypesFile = (types: Map<string, PropertyType>) =>
  JSON.stringify({ version: 1, types: Object.fromEntries(types) }, null, 2);

/** The commands the stored types go through; the host's by default. */
export interface TypesHost {
  read(epoch: number | null): Promise<string | null>;
  write(content: string, epoch: number | null): Promise<void>;
}

const hostTypes: TypesHost = {
  read: (epoch) => getVaultTypes(epoch),
  write: (content, epoch) => setVaultTypes(content, epoch),
};

/** The channel's stored property types, read once per epoch and written 400 ms after a change. */
export class PropertyTypes {
  private types = new Map<string, PropertyType>();
  private loadedEpoch: number | null | undefined = undefined;
  private reading: Promise<void> | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private listeners = new Set<() => void>();

  constructor(private readonly host: TypesHost = hostTypes) {}

  /** The epoch whose types were last read, or null. */
  get epoch(): number | null {
    return this.loadedEpoch ?? null;
  }

  /** Reads the types of the channel at `epoch` unless they were read for it; a read under way is shared. */
  loadPropertyTypes(epoch: number | null): Promise<void> {
    if (this.loadedEpoch === epoch) return this.reading ?? Promise.resolve();
    this.loadedEpoch = epoch;
    const reading = this.host.read(epoch).then(
      (text) => readTypesFile(text),
      () => new Map<string, PropertyType>(),
    );
    this.reading = reading.then((types) => {
      if (this.loadedEpoch !== epoch) return;
      this.types = types;
      this.reading = null;
      this.tell();
    });
    return this.reading;
  }

  /** The type of an entry with this key and value. */
  typeOf(key: string, value: PropertyValue): PropertyType {
    return entryType(key, value, this.types.get(key));
  }

  /** Stores a key's type (never for the tags key) and writes the file shortly after. */
  setPropertyType(key: string, type: PropertyType, epoch: number | null): void {
    if (isTagsKey(key)) return;
    this.types.set(key, type);
    this.tell();
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.host.write(writeTypesFile(this.types), epoch).catch(() => {
        console.warn("[properties] could not save types.json");
      });
    }, 400);
  }

  /** Calls `listener` on every change of the types; answers the function that stops it. */
  listen(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private tell() {
    for (const listener of this.listeners) listener();
  }
}

/** The page's one store of property types. */
export const propertyTypes = new PropertyTypes();
