/**
 * The faces drawn for workspaces and people: a workspace's icon picture, else its initials on its
 * colour (white, 0.36 of the size); a person's picture, else their initials (0.38 of the size). A
 * picture that fails to load gives way to the initials.
 */
import { useState, type CSSProperties, type ReactNode } from "react";
import { workspaceIconOf } from "../rules/looks";
import { initialsOf, workspaceColourHex } from "../rules/tileFaces";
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
