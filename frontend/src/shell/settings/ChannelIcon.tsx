import { useRef, useState, type KeyboardEvent } from "react";
import { ICON_COLOURS, initialsOf, parseVaultIcon, type VaultIcon } from "../../rules/looks";
import { GlyphIcon } from "../looks/Faces";
import { useApp, useAppStore } from "../common/storeContext";
import {
  DEFAULT_ICON_COLOUR,
  ICON_COLOUR_CHOICES,
  ICON_GLYPHS,
  ICON_IMAGE_SIDE,
  centreSquare,
  radioStep,
} from "./channelGeneral";
import { messageOf, type ChannelFacts } from "./channelSettings";
import { ErrorLine } from "./widgets";

const UNREADABLE = "That image could not be read. Choose a PNG, JPEG or WebP picture.";

/** The channel's icon as the listing holds it (raw from the server or already read). */
const iconOf = (raw: unknown): VaultIcon =>
  raw !== null && typeof raw === "object" && "kind" in raw ? (raw as VaultIcon) : parseVaultIcon(raw);

function CurrentIcon({ icon, name }: { icon: VaultIcon; name: string }) {
  const server = useApp((s) => s.serverUrl.replace(/\/+$/, ""));
  if (icon?.kind === "image") return <img className="channel-icon-large" src={`${server}${icon.url}`} alt="" />;
  const colour = ICON_COLOURS[icon?.kind === "glyph" ? icon.colour : DEFAULT_ICON_COLOUR];
  return (
    <span
      className="channel-icon-large"
      aria-hidden="true"
      style={{ background: colour.background, color: colour.foreground }}
    >
      {icon?.kind === "glyph" ? <GlyphIcon id={icon.glyph} size={28} /> : initialsOf(name)}
    </span>
  );
}

/** Crops an image file to its centred square and draws it at 256 × 256 as PNG. */
export async function squareImage(file: Blob): Promise<Blob> {
  const bitmap = await createImageBitmap(file);
  const { x, y, side } = centreSquare(bitmap.width, bitmap.height);
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = ICON_IMAGE_SIDE;
  const draw = canvas.getContext("2d");
  if (draw === null) throw new Error(UNREADABLE);
  draw.imageSmoothingEnabled = true;
  draw.imageSmoothingQuality = "high";
  draw.drawImage(bitmap, x, y, side, side, 0, 0, ICON_IMAGE_SIDE, ICON_IMAGE_SIDE);
  bitmap.close();
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error(UNREADABLE))), "image/png"),
  );
}

/** A radio group whose arrow keys move between the enabled choices, wrapping. */
function RadioRow(props: {
  label: string;
  choices: { id: string; label: string }[];
  chosen: string | null;
  disabled: boolean;
  onChoose(id: string): void;
  face(id: string): React.ReactNode;
}) {
  const row = useRef<HTMLDivElement>(null);
  const onKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const at = props.choices.findIndex((c) => c.id === (event.target as HTMLElement).dataset.id);
    const next = radioStep(
      event.key,
      at,
      props.choices.map(() => !props.disabled),
    );
    if (next === null) return;
    event.preventDefault();
    row.current?.querySelectorAll<HTMLElement>("[role='radio']")[next]?.focus();
    props.onChoose(props.choices[next].id);
  };
  const focusable = props.chosen ?? props.choices[0]?.id;
  return (
    <div ref={row} className="icon-choices" role="radiogroup" aria-label={props.label} onKeyDown={onKey}>
      {props.choices.map((c) => (
        <button
          key={c.id}
          type="button"
          role="radio"
          data-id={c.id}
          aria-checked={props.chosen === c.id}
          aria-label={c.label}
          title={c.label}
          aria-disabled={props.disabled || undefined}
          tabIndex={c.id === focusable ? 0 : -1}
          onClick={() => !props.disabled && props.onChoose(c.id)}
        >
          {props.face(c.id)}
        </button>
      ))}
    </div>
  );
}

/** The Icon section: a glyph with a colour, an uploaded image or the initials. */
export function ChannelIcon({ facts }: { facts: ChannelFacts }) {
  const store = useAppStore();
  const listed = facts.listed;
  const icon = iconOf(listed?.icon);
  const [colour, setColour] = useState(icon?.kind === "glyph" ? icon.colour : DEFAULT_ICON_COLOUR);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const file = useRef<HTMLInputElement>(null);
  if (listed === null) return null;
  const allowed = listed.fullAccess === true;
  const off = !allowed || saving;
  const glyph = icon?.kind === "glyph" ? icon.glyph : null;

  const save = async (change: () => Promise<unknown>) => {
    if (off) return;
    setSaving(true);
    setError(null);
    try {
      await change();
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setSaving(false);
    }
  };
  const actions = store.getState();
  return (
    <section className="settings-section" aria-labelledby="channel-icon-heading">
      <div className="settings-actions">
        <CurrentIcon icon={icon} name={facts.name} />
        <div>
          <h3 id="channel-icon-heading">Icon</h3>
          <p className="settings-hint">Shown beside {facts.name} in the channel column and every list of channels.</p>
        </div>
      </div>
      {!allowed ? <p>Only someone with Full access on {facts.name} can change its icon.</p> : null}
      <RadioRow
        label="Icon"
        choices={ICON_GLYPHS}
        chosen={glyph}
        disabled={off}
        onChoose={(id) => void save(() => actions.chooseVaultIcon(listed.id, id, colour))}
        face={(id) => <GlyphIcon id={id} />}
      />
      <RadioRow
        label="Colour"
        choices={ICON_COLOUR_CHOICES}
        chosen={colour}
        disabled={off}
        onChoose={(id) => {
          setColour(id);
          if (glyph !== null) void save(() => actions.chooseVaultIcon(listed.id, glyph, id));
        }}
        face={(id) => <span className="icon-colour" style={{ background: ICON_COLOURS[id].background }} />}
      />
      <div className="settings-actions">
        <input
          ref={file}
          type="file"
          hidden
          accept="image/png,image/jpeg,image/webp"
          aria-label="Icon image"
          onChange={(e) => {
            const picked = e.target.files?.[0];
            e.target.value = "";
            if (picked === undefined) return;
            void save(async () => {
              const image = await squareImage(picked).catch(() => {
                throw new Error(UNREADABLE);
              });
              await actions.uploadVaultIconImage(listed.id, image);
            });
          }}
        />
        <button type="button" aria-disabled={off || undefined} onClick={() => !off && file.current?.click()}>
          Upload an image
        </button>
        <button
          type="button"
          aria-disabled={off || undefined}
          onClick={() => void save(() => actions.clearVaultIconChoice(listed.id))}
        >
          Use initials
        </button>
      </div>
      <p className="settings-hint">An image is cropped to its centre square and made 256 pixels a side.</p>
      <ErrorLine text={error} />
    </section>
  );
}
