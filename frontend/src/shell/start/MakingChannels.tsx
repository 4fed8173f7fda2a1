import { useEffect, useRef, useState, type ReactNode } from "react";
import { useFocusFirst } from "./ModalFrame";
import type { ChannelOwner, ListedTemplate, ProposedPlace } from "./createChannelRules";
import {
  channelsCount,
  madeChannels,
  madeRowWords,
  sameFolderProblem,
  type ExistingChannel,
  type MadeChannelRow,
  type MultiChoice,
} from "./multiChannelRules";
import { failureText } from "./startTexts";
import { ChangeParent } from "./ChangeParent";
import type { MultiChannelRequest } from "../../store/multiChannel";

export type { MultiChannelRequest } from "../../store/multiChannel";

/** The services the making view needs. */
interface MakingServices {
  proposePlace(name: string, parent: string | null, owner: ChannelOwner): Promise<ProposedPlace>;
  pickParent(start?: string): Promise<string | null>;
  makeChannels(request: MultiChannelRequest, onRow: (row: MadeChannelRow) => void): Promise<MadeChannelRow[]>;
}

interface Props {
  template: ListedTemplate;
  choice: MultiChoice;
  owner: ChannelOwner;
  ownerSelect: ReactNode;
  existing: readonly ExistingChannel[];
  services: MakingServices;
  onBusy(busy: boolean): void;
  onBack(): void;
  onCancel(): void;
  onDone(): void;
}

/** "Choose where they live" for the channels of a several-channel template, then the making run. */
export function MakingChannels(props: Props) {
  const { template, choice, owner, existing, services } = props;
  const made = madeChannels(template.pattern?.channels ?? [], choice);
  const [parent, setParent] = useState<string | null>(null);
  const [places, setPlaces] = useState<Record<string, ProposedPlace>>({});
  const [rows, setRows] = useState<MadeChannelRow[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useFocusFirst(box, rows === null ? "places" : busy ? "running" : "rows");
  const key = made.map((c) => `${c.id}=${c.name}`).join("|");

  useEffect(() => {
    let live = true;
    void Promise.all(
      made.map(async (c) => {
        if (choice.use[c.id] !== undefined) return [c.id, { path: "" }] as const;
        const p = await services.proposePlace(c.name, parent, owner).catch((e) => ({
          path: "",
          refused: failureText(e),
        }));
        return [c.id, p] as const;
      }),
    ).then((all) => live && setPlaces(Object.fromEntries(all)));
    return () => {
      live = false;
    };
    // `key` stands for the names of the channels to make, `owner.id` for the owner.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, parent, owner.id, services.proposePlace]);

  const toPlace = made.filter((c) => choice.use[c.id] === undefined);
  const clash = sameFolderProblem(toPlace.map((c) => ({ name: c.name, path: places[c.id]?.path ?? "" })));
  const ready =
    !busy &&
    clash === null &&
    toPlace.every((c) => places[c.id] !== undefined && !places[c.id].refused && places[c.id].path !== "");
  const cloud = toPlace.map((c) => places[c.id]?.cloud).find((c) => c);

  const run = async (only?: string[], placeOf: Record<string, string> = {}) => {
    setBusy(true);
    props.onBusy(true);
    setError(null);
    const request: MultiChannelRequest = {
      templateId: template.id,
      owner,
      declined: choice.declined,
      leaveOut: choice.leaveOut,
      names: Object.fromEntries(made.map((c) => [c.id, c.name])),
      places: { ...Object.fromEntries(toPlace.map((c) => [c.id, places[c.id].path])), ...placeOf },
      use: choice.use,
      ...(only ? { only } : {}),
    };
    const onRow = (row: MadeChannelRow) =>
      setRows((now) => {
        const list = now ?? [];
        return list.some((r) => r.id === row.id) ? list.map((r) => (r.id === row.id ? row : r)) : [...list, row];
      });
    if (!only) setRows(made.map((c) => ({ id: c.id, name: c.name, state: "waiting" as const })));
    try {
      const answered = await services.makeChannels(request, onRow);
      answered.forEach(onRow);
    } catch (e) {
      if (!only) setRows(null);
      setError(failureText(e));
    } finally {
      setBusy(false);
      props.onBusy(false);
    }
  };

  const retry = async (row: MadeChannelRow) => {
    const p = await services
      .proposePlace(row.name, parent, owner)
      .catch((e) => ({ path: "", refused: failureText(e) }));
    if (p.refused || p.path === "") {
      setRows((now) =>
        now!.map((r) => (r.id === row.id ? { ...r, why: p.refused || "That place cannot be used." } : r)),
      );
      return;
    }
    await run([row.id], { [row.id]: p.path });
  };

  if (rows !== null) {
    const finished = rows.every((r) => r.state === "done" || r.state === "failed");
    return (
      <div ref={box}>
        <h2 id="create-channel-title">Making {channelsCount(rows.length)}</h2>
        <ul className="making-rows">
          {rows.map((r) => {
            const words = madeRowWords(r);
            return (
              <li key={r.id}>
                <span className={`badge ${r.state === "done" ? "badge-synced" : "badge-local"}`}>{words.pill}</span>{" "}
                <strong>{r.name}</strong> <span>{words.line}</span>
                {r.state === "failed" ? (
                  <button type="button" disabled={busy} onClick={() => void retry(r)}>
                    Try again
                  </button>
                ) : null}
              </li>
            );
          })}
        </ul>
        <p className="muted hint">
          Each one finishes on its own: a channel that needs you doesn&apos;t hold the others up.
        </p>
        {error !== null ? <p role="alert">{error}</p> : null}
        <div className="actions">
          <button type="button" className="primary" disabled={!finished || busy} onClick={props.onDone}>
            {finished && !busy ? "Done" : "Working…"}
          </button>
        </div>
      </div>
    );
  }

  return (
    <div ref={box}>
      <p className="muted">Create a channel · Step 2 of 2</p>
      <h2 id="create-channel-title">Choose where they live</h2>
      <p>
        {template.name}: {made.map((c) => c.name).join(", ")}{" "}
        <button type="button" className="link" onClick={props.onBack}>
          Change
        </button>
      </p>
      {props.ownerSelect}
      <p className="muted hint">
        {owner.name} keeps the channels if you leave. Each is private to you until you share it.
      </p>
      <ul className="channel-places">
        {made.map((c) => {
          const used = existing.find((e) => e.id === choice.use[c.id]);
          const p = places[c.id];
          return (
            <li key={c.id}>
              <strong>{c.name}</strong>{" "}
              {used ? <span>adds to the existing channel {used.name}</span> : <span>{p?.path || "…"}</span>}
              {p?.refused ? <p role="alert">{p.refused}</p> : null}
            </li>
          );
        })}
      </ul>
      <ChangeParent parent={parent} pick={services.pickParent} onPicked={setParent} />
      {clash !== null ? <p role="alert">{clash}</p> : null}
      <p className="muted hint">Each channel&apos;s notes are kept as plain files in its own folder.</p>
      {cloud ? <p className="muted">{cloud}</p> : null}
      {error !== null ? <p role="alert">{error}</p> : null}
      <div className="actions">
        <button type="button" disabled={busy} onClick={props.onBack}>
          Back
        </button>
        <button type="button" disabled={busy} onClick={props.onCancel}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={!ready} onClick={() => void run()}>
          {busy ? "Making…" : made.length === 1 ? "Create 1 channel" : `Create ${made.length} channels`}
        </button>
      </div>
    </div>
  );
}
