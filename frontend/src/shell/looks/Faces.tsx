/**
 * The faces drawn for workspaces, channels and people: a workspace's icon picture, else its
 * initials on its colour (white, 0.36 of the size); a channel's image icon, else its glyph (0.58 of
 * the size) on the icon colour, else its initials (0.34 of the size); a person's picture, else their
 * initials (0.38 of the size). A picture that fails to load gives way to the initials.
 */
import { useState, type CSSProperties, type ReactNode } from "react";
import { glyphOf } from "../../rules/glyphs";
import { workspaceIconOf } from "../../rules/looks";
import { channelIconOf, iconColours, initialsOf, workspaceColourHex } from "../../rules/tileFaces";
import { useServerImage } from "./serverImage";

/** The picture when it loads, else `fallback`. */
export function FacePicture({ url, fallback, size }: { url: string | null; fallback: ReactNode; size?: number }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (url === null || failed === url) return <>{fallback}</>;
  return (
    <img
      className="face-picture"
      src={url}
      alt=""
      width={size}
      height={size}
      draggable={false}
      onError={() => setFailed(url)}
    />
  );
}

/** A glyph of the channel icon set, drawn as a 24 × 24 line icon. */
export function GlyphIcon({ id, size = 20 }: { id: string; size?: number }) {
  const glyph = glyphOf(id);
  if (glyph === undefined) return null;
  return (
    <svg
      viewBox="0 0 24 24"
      width={size}
      height={size}
      aria-hidden="true"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      {glyph.paths.map((d) => (
        <path key={d} d={d} />
      ))}
    </svg>
  );
}

/**
 * A channel's tile face at `size` pixels: `icon` as the listing holds it (an image, a glyph with
 * its colour, or none); without one, the initials on `clash` (an icon colour id, given when another
 * channel of the list has the same initials), else in the quiet style.
 */
export function ChannelFace({
  name,
  icon,
  size,
  clash,
}: {
  name: string;
  icon: unknown;
  size: number;
  clash?: string;
}) {
  const read = channelIconOf(icon);
  const image = useServerImage(read?.kind === "image" ? read.url : null);
  const initials = initialsOf(name);
  if (read?.kind === "image")
    return (
      <span className="tile-face channel-face" aria-hidden="true" style={{ fontSize: size * 0.34 }}>
        <FacePicture url={image} fallback={initials} />
      </span>
    );
  const colour = iconColours.find((c) => c.id === (read?.kind === "glyph" ? read.colour : clash));
  return (
    <span
      className={`tile-face channel-face${colour ? "" : " quiet"}`}
      aria-hidden="true"
      style={{ fontSize: size * 0.34, ...(colour ? { background: colour.bg, color: colour.fg } : {}) }}
    >
      {read?.kind === "glyph" ? <GlyphIcon id={read.glyph} size={Math.round(size * 0.58)} /> : initials}
    </span>
  );
}

/** A workspace's tile face at `size` pixels (the rail's is 42). */
export function WorkspaceFace({
  org,
  size,
}: {
  org: { name: string; colour?: unknown; icon?: unknown };
  size: number;
}) {
  const icon = useServerImage(workspaceIconOf(org.icon));
  const style: CSSProperties = {
    width: size,
    height: size,
    borderRadius: Math.round(size * 0.29),
    fontSize: size * 0.36,
    background: workspaceColourHex(typeof org.colour === "string" ? org.colour : null),
  };
  return (
    <span className="tile-face workspace-face" style={style} aria-hidden="true">
      <FacePicture url={icon} fallback={initialsOf(org.name)} />
    </span>
  );
}

/** A person's face: `photo` is a server image path or an https address (see `personPhotoOf`). */
export function PersonFace({ name, photo, size }: { name: string; photo: string | null; size: number }) {
  const url = useServerImage(photo);
  return (
    <span className="person-face-picture" style={{ fontSize: size * 0.38 }}>
      <FacePicture url={url} fallback={initialsOf(name)} />
    </span>
  );
}
