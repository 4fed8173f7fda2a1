import { useEffect, useState, type CSSProperties } from "react";
import type { Awareness } from "y-protocols/awareness";
import { avatarsShown, peersOf, toneOf, type Peer } from "./peers";

const NEUTRAL = "#94a3b8";

function Avatar({ peer, online }: { peer: Peer; online: boolean }) {
  const tone = toneOf(peer.status);
  const shownOnline = online && (tone === "online" || tone === "busy");
  const style = { "--user-color": shownOnline ? peer.color : NEUTRAL } as CSSProperties;
  return (
    <span className={`presence-avatar tone-${tone}${shownOnline ? "" : " offline"}`} style={style} title={peer.name}>
      {peer.photo ? <img src={peer.photo} alt="" width={27} height={27} /> : peer.name.slice(0, 1).toUpperCase()}
    </span>
  );
}

/** The people on the note, from its awareness; shown only when there are any. */
export function PresenceBar({ awareness, online }: { awareness: Awareness | null; online: boolean }) {
  const [peers, setPeers] = useState<Peer[]>([]);
  useEffect(() => {
    if (awareness === null) return setPeers([]);
    const update = () => setPeers(peersOf(awareness.getStates().values()));
    update();
    awareness.on("change", update);
    return () => awareness.off("change", update);
  }, [awareness]);
  if (peers.length === 0) return null;
  const { shown, rest } = avatarsShown(peers);
  return (
    <button
      type="button"
      className="presence-bar"
      aria-label={`${peers.length} here: ${peers.map((p) => p.name).join(", ")}`}
    >
      {shown.map((peer) => (
        <Avatar key={peer.id} peer={peer} online={online} />
      ))}
      {rest > 0 ? <span className="presence-more">+{rest}</span> : null}
    </button>
  );
}
