import { memo, useEffect, useRef, useState, type CSSProperties } from "react";
import "./presence.css";
import type { Awareness } from "y-protocols/awareness";
import { personPhotoOf } from "../../rules/looks";
import { profileNameOf } from "../../store/orgProfiles";
import { presenceColour } from "../../sync/presence";
import type { LastEdit } from "../../sync/reconcileListings";
import { FacePicture } from "../looks/Faces";
import { useServerImage } from "../looks/serverImage";
import { useApp } from "../common/storeContext";
import { playMentionSound } from "./mentionSound";
import { avatarsShown, peersOf, toneOf, type Peer } from "./peers";
import { ageText, newPings, peerActivity, pingFrom, rosterTitle, shownOnline } from "./roster";

const NEUTRAL = "#94a3b8";
const CLOSE_DELAY_MS = 140;
const CLOCK_MS = 15_000;
const PING_SHOWN_MS = 4000;

/** The photo of a person on the note: their profile's in the workspace, else the one their presence carries. */
function usePeerPhoto(peer: Peer): string | null {
  const held = useApp((s) => {
    const profiles = s.orgProfiles as Record<string, { image?: unknown; photo?: unknown } | undefined> | null;
    const profile = profiles?.[peer.id];
    return profile?.image ?? profile?.photo ?? null;
  });
  const orgId = useApp((s) => s.orgProfilesOrgId ?? null);
  return useServerImage(personPhotoOf(held, peer.photo, { orgId, userId: peer.id }));
}

function Avatar({ peer, online, size }: { peer: Peer; online: boolean; size: number }) {
  const live = shownOnline(peer, online);
  const photo = usePeerPhoto(peer);
  const style = { "--user-color": live ? peer.color : NEUTRAL } as CSSProperties;
  return (
    <span
      className={`presence-avatar tone-${toneOf(peer.status)}${live ? "" : " offline"}`}
      style={style}
      title={peer.name}
    >
      <FacePicture url={photo} fallback={peer.name.slice(0, 1).toUpperCase()} size={size} />
    </span>
  );
}

/** Who last edited the note and when, below the people on it. */
function RecentActivity({ edit, now }: { edit: LastEdit; now: number }) {
  const profiles = useApp((s) => s.orgProfiles);
  const name = (edit.userId === null ? undefined : profileNameOf(profiles, edit.userId)) ?? edit.name ?? "Someone";
  const time = ageText(Math.max(0, now - edit.at));
  const editor: Peer = { id: edit.userId ?? "", name, color: presenceColour(edit.userId ?? name) };
  return (
    <div className="presence-recent">
      <div className="presence-roster-title">Recent activity</div>
      <div className="presence-roster-row" title={`Edited by ${name} · ${time}`}>
        <Avatar peer={editor} online size={16} />
        <span className="presence-roster-name">{name}</span>
        <span className="presence-roster-status">edited {time}</span>
      </div>
    </div>
  );
}

function Roster({
  peers,
  online,
  me,
  lastEdit,
  onPing,
}: {
  peers: Peer[];
  online: boolean;
  me: string | null;
  lastEdit: LastEdit | null;
  onPing(id: string): void;
}) {
  const [now, setNow] = useState(() => Date.now());
  const [pinged, setPinged] = useState<ReadonlySet<string>>(new Set());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => clearInterval(timer);
  }, []);
  return (
    <div className="presence-roster" role="dialog" aria-label={rosterTitle(peers.length)}>
      <div className="presence-roster-title">{rosterTitle(peers.length)}</div>
      <ul>
        {peers.map((peer) => {
          const activity = peerActivity(peer, online, now);
          const done = pinged.has(peer.id);
          return (
            <li key={peer.id} className="presence-roster-row">
              <Avatar peer={peer} online={online} size={17} />
              <span className="presence-roster-name">
                {peer.name}
                {peer.id === me ? " (you)" : ""}
              </span>
              <span className={`peer-dot tone-${activity.tone}${activity.active ? " active" : ""}`} />
              <span className="presence-roster-status">{activity.text}</span>
              {peer.id !== me ? (
                <button
                  type="button"
                  className="presence-ping"
                  title="Send a ping"
                  disabled={done}
                  onClick={() => (onPing(peer.id), setPinged(new Set([...pinged, peer.id])))}
                >
                  {done ? "✓" : "Ping"}
                </button>
              ) : null}
            </li>
          );
        })}
      </ul>
      {lastEdit !== null ? <RecentActivity edit={lastEdit} now={now} /> : null}
    </div>
  );
}

/**
 * The people on the note, from its awareness: the avatars (shown only when there are any), the
 * roster that opens under them, and the banner of a ping to the signed-in user.
 */
export const PresenceBar = memo(function PresenceBar({
  awareness,
  online,
}: {
  awareness: Awareness | null;
  online: boolean;
}) {
  const me = useApp((s) => s.session?.user ?? null);
  const sound = useApp((s) => s.mentionSound);
  const lastEdit = useApp((s) => (s.openNote === null ? null : (s.noteLastEdited[s.openNote.path] ?? null)));
  const [peers, setPeers] = useState<Peer[]>([]);
  const [open, setOpen] = useState(false);
  const [ping, setPing] = useState<string | null>(null);
  const controls = useRef<HTMLDivElement>(null);
  const closing = useRef<ReturnType<typeof setTimeout> | null>(null);
  const facts = useRef({ me: me?.id ?? null, sound });
  facts.current = { me: me?.id ?? null, sound };

  useEffect(() => {
    // An empty list stays the same list: a new one drew the bar again, twice at each opening.
    if (awareness === null) return setPeers((was) => (was.length === 0 ? was : []));
    const shown = new Set<string>();
    let hide: ReturnType<typeof setTimeout> | null = null;
    const update = () => {
      const next = peersOf(awareness.getStates().values());
      setPeers((was) => (was.length === 0 && next.length === 0 ? was : next));
      const names = newPings(awareness.getStates(), awareness.clientID, facts.current.me, shown, Date.now());
      if (names.length === 0) return;
      if (facts.current.sound) playMentionSound();
      setPing(`🔔 ${names[names.length - 1]} pinged you`);
      if (hide !== null) clearTimeout(hide);
      hide = setTimeout(() => setPing(null), PING_SHOWN_MS);
    };
    update();
    awareness.on("change", update);
    return () => {
      awareness.off("change", update);
      if (hide !== null) clearTimeout(hide);
      setPing(null);
    };
  }, [awareness]);

  useEffect(() => {
    if (!open) return;
    const outside = (event: PointerEvent) => {
      if (!controls.current?.contains(event.target as Node)) setOpen(false);
    };
    const escape = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("pointerdown", outside, true);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("pointerdown", outside, true);
      document.removeEventListener("keydown", escape);
    };
  }, [open]);
  useEffect(() => () => void (closing.current !== null && clearTimeout(closing.current)), []);

  const enter = () => {
    if (closing.current !== null) clearTimeout(closing.current);
    closing.current = null;
    setOpen(true);
  };
  const leave = () => {
    if (closing.current !== null) clearTimeout(closing.current);
    closing.current = setTimeout(() => setOpen(false), CLOSE_DELAY_MS);
  };
  const sendPing = (to: string) => awareness?.setLocalStateField("ping", pingFrom(to, me, Date.now()));

  const toast =
    ping === null ? null : (
      <div className="ping-toast" role="status">
        {ping}
      </div>
    );
  if (peers.length === 0) return toast;
  const { shown, rest } = avatarsShown(peers);
  return (
    <>
      <div
        className="presence-controls"
        ref={controls}
        onPointerEnter={enter}
        onPointerLeave={leave}
        onFocus={enter}
        onBlur={(event) => {
          if (!controls.current?.contains(event.relatedTarget as Node | null)) leave();
        }}
      >
        <button
          type="button"
          className={`presence-bar${open ? " open" : ""}`}
          aria-label={`${peers.length} here: ${peers.map((p) => p.name).join(", ")}`}
        >
          {shown.map((peer) => (
            <Avatar key={peer.id} peer={peer} online={online} size={27} />
          ))}
          {rest > 0 ? <span className="presence-more">+{rest}</span> : null}
        </button>
        {open ? (
          <Roster peers={peers} online={online} me={me?.id ?? null} lastEdit={lastEdit} onPing={sendPing} />
        ) : null}
      </div>
      {toast}
    </>
  );
});
