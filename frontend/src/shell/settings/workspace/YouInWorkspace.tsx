/**
 * The person's own page in a server workspace: their profile there (name, job title, picture), what
 * they see on their own screen (their name for it, its colours or their own), how the atlas treats
 * it, and their own requests for access. Each section says who sees it.
 */
import { useContext, useEffect, useId, useState } from "react";
import { atlasContext, setAtlasMark } from "../../../server/endpoints";
import { personPhotoOf, workspaceLooks } from "../../../rules/looks";
import { PersonFace } from "../../looks/Faces";
import { useAppStore } from "../../common/storeContext";
import { messageOf } from "../channelSettings";
import { InsideSettingsWindow } from "../SettingsFrame";
import { BusyButton, ErrorLine } from "../widgets";
import { YourAccessRequests } from "../YourAccessRequests";
import { ImagePicker } from "./ImagePicker";
import { ColourChoices } from "./WorkspaceOverview";
import { ThemePreview } from "./ThemePreview";
import type { CurrentWorkspace } from "./useWorkspace";
import { NAME_MAX, PROFILE_FIELD_MAX, accentOrNone, atlasMarkOf, paletteLabel, type AtlasMark } from "./workspaceWords";

const UNREADABLE = "That image could not be read. Choose a PNG, JPEG or WebP picture.";

type Rec = Record<string, unknown>;
const textOf = (v: unknown) => (typeof v === "string" ? v : "");

/** The object address of a chosen picture while it is shown, dropped afterwards. */
function usePreview(picture: Blob | null): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (picture === null) return setUrl(null);
    const made = URL.createObjectURL(picture);
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [picture]);
  return url;
}

function ProfileSection({ ws, workspace }: { ws: CurrentWorkspace; workspace: string }) {
  const store = useAppStore();
  const inside = useContext(InsideSettingsWindow);
  const profile = (ws.org.profile ?? {}) as Rec;
  const [name, setName] = useState(textOf(profile.displayName));
  const [title, setTitle] = useState(textOf(profile.jobTitle));
  const [picture, setPicture] = useState<Blob | "remove" | null>(null);
  const [said, setSaid] = useState("");
  const [error, setError] = useState<string | null>(null);
  const preview = usePreview(picture instanceof Blob ? picture : null);
  const photo = personPhotoOf(profile.image ?? profile.photo, null, { orgId: ws.org.id, userId: ws.me.id });
  const shownName = name.trim() || ws.me.name || ws.me.email;
  const ids = useId();
  const save = async () => {
    setError(null);
    setSaid("");
    await store.getState().saveMyProfile(ws.org.id, { displayName: name.trim(), jobTitle: title.trim() }, picture);
    setPicture(null);
    setSaid(inside ? `Saved. Your profile in ${workspace}.` : "Saved.");
  };
  return (
    <section className="settings-section" aria-labelledby={`${ids}-profile`}>
      <h3 id={`${ids}-profile`}>Your profile in {workspace}</h3>
      <p className="settings-hint">People in {workspace} see this name, job title and picture.</p>
      <div className="settings-actions">
        <span className="workspace-picture">
          {preview !== null ? (
            <img className="face-picture" src={preview} alt="" width={56} height={56} />
          ) : (
            <PersonFace name={shownName} photo={picture === "remove" ? null : photo} size={56} />
          )}
        </span>
        <ImagePicker
          label="Change picture…"
          fieldLabel="Profile picture"
          unreadable={UNREADABLE}
          onPicked={(image) => {
            setPicture(image);
            setError(null);
          }}
          onError={setError}
        />
        {picture instanceof Blob || (picture === null && photo !== null) ? (
          <button type="button" onClick={() => setPicture(photo !== null ? "remove" : null)}>
            Remove picture
          </button>
        ) : null}
      </div>
      <label className="workspace-field">
        Name in {workspace}
        <input
          type="text"
          maxLength={PROFILE_FIELD_MAX}
          placeholder={ws.me.name}
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
      </label>
      <label className="workspace-field">
        Job title
        <input type="text" maxLength={PROFILE_FIELD_MAX} value={title} onChange={(e) => setTitle(e.target.value)} />
      </label>
      <p className="settings-hint">
        Leave the name blank to use {ws.me.name || ws.me.email}, your account&apos;s name.
      </p>
      <div className="settings-actions">
        <BusyButton primary action={save} onError={(e) => setError(messageOf(e))}>
          Save profile
        </BusyButton>
      </div>
      <p className="muted" role="status">
        {said}
      </p>
      <ErrorLine text={error} />
    </section>
  );
}

function OnMyScreen({ ws, workspace }: { ws: CurrentWorkspace; workspace: string }) {
  const store = useAppStore();
  const personal = (ws.org.personal ?? {}) as Rec;
  const ownName = textOf(personal.name);
  const [name, setName] = useState(ownName);
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState("");
  const [error, setError] = useState<string | null>(null);
  const seen = workspaceLooks(ws.org as { colour?: unknown; accent?: unknown }, personal);
  const ownColours = paletteLabel(personal.colour) !== null;
  const orgName = ws.org.name;
  const ids = useId();

  const save = async (settings: Rec, words: string) => {
    setBusy(true);
    setError(null);
    setSaid("");
    try {
      await store.getState().savePersonalSettings(ws.org.id, settings);
      setSaid(words);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };
  const saveName = () => {
    const trimmed = name.trim();
    if (trimmed === ownName.trim()) return;
    void save({ name: trimmed === "" ? null : trimmed }, `Saved. You call it ${trimmed || orgName}.`);
  };
  return (
    <section className="settings-section" aria-labelledby={`${ids}-screen`}>
      <h3 id={`${ids}-screen`}>On my screen</h3>
      <p className="settings-hint">Only you see these. They save when you leave the field or make a choice.</p>
      <label className="workspace-field">
        What I call this workspace
        <input
          type="text"
          maxLength={NAME_MAX}
          placeholder={orgName}
          value={name}
          disabled={busy}
          onChange={(e) => setName(e.target.value)}
          onBlur={saveName}
          onKeyDown={(e) => {
            if (e.key === "Enter") saveName();
          }}
        />
      </label>
      <div role="radiogroup" aria-labelledby={`${ids}-colours`}>
        <h4 id={`${ids}-colours`}>Colours</h4>
        <label className="settings-choice">
          <input
            type="radio"
            name={`${ids}-colours`}
            checked={!ownColours}
            disabled={busy}
            onChange={() => void save({ colour: null, accent: null }, `Saved. ${workspace}'s colours.`)}
          />{" "}
          Use {orgName}&apos;s colours
        </label>
        <label className="settings-choice">
          <input
            type="radio"
            name={`${ids}-colours`}
            checked={ownColours}
            disabled={busy}
            onChange={() => void save({ colour: seen.colour }, "Saved. Your own colours.")}
          />{" "}
          Use my own
        </label>
      </div>
      {ownColours ? (
        <>
          <ColourChoices
            colourLabel="My main colour"
            colourHint="Buttons, the selected channel, the tile."
            accentLabel="My accent"
            accentHint="Optional: links, the cursor and highlights."
            accentNone="The workspace's accent"
            colour={seen.colour}
            accent={accentOrNone(personal.accent)}
            disabled={busy}
            onColour={(colour) => void save({ colour }, "Saved. Your main colour.")}
            onAccent={(accent) => void save({ accent }, "Saved. Your accent.")}
          />
          <ThemePreview name={workspace} colour={seen.colour} accent={seen.accent} />
        </>
      ) : null}
      <p className="muted" role="status">
        {said}
      </p>
      <ErrorLine text={error} />
    </section>
  );
}

function InTheAtlas({ ws, workspace }: { ws: CurrentWorkspace; workspace: string }) {
  const [mark, setMark] = useState<AtlasMark | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const orgId = ws.org.id;
  const { client } = ws;
  const ids = useId();
  useEffect(() => {
    let live = true;
    const c = client();
    if (c === undefined) return;
    atlasContext(c)
      .then((answer) => live && setMark(atlasMarkOf(answer, orgId)))
      .catch((e: unknown) => live && setError(messageOf(e)));
    return () => {
      live = false;
    };
  }, [client, orgId]);
  const change = async (body: { kind: "work" | "personal" } | { home: true }) => {
    const c = client();
    if (c === undefined) return;
    setBusy(true);
    setError(null);
    try {
      await setAtlasMark(c, orgId, body);
      setMark(atlasMarkOf(await atlasContext(c), orgId));
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="settings-section" aria-labelledby={`${ids}-atlas`}>
      <h3 id={`${ids}-atlas`}>In the atlas</h3>
      {mark === null ? (
        error === null ? (
          <p className="muted">Loading…</p>
        ) : null
      ) : (
        <>
          <div role="radiogroup" aria-labelledby={`${ids}-kind`} aria-describedby={`${ids}-kind-hint`}>
            <h4 id={`${ids}-kind`}>{workspace} is</h4>
            <p id={`${ids}-kind-hint`} className="settings-hint">
              Only you see this. The atlas can show work and personal workspaces apart.
            </p>
            {(["work", "personal"] as const).map((kind) => (
              <label key={kind} className="settings-choice">
                <input
                  type="radio"
                  name={`${ids}-kind`}
                  checked={mark.kind === kind}
                  disabled={busy}
                  onChange={() => void change({ kind })}
                />{" "}
                {kind === "work" ? "Work" : "Personal"}
              </label>
            ))}
          </div>
          <h4>Home</h4>
          <p className="settings-hint">The atlas opens around your home workspace.</p>
          {mark.guest ? (
            <p>You are a guest in {workspace}. Home is one of the workspaces you are a member of.</p>
          ) : mark.home ? (
            <p>{workspace} is your home.</p>
          ) : (
            <div className="settings-actions">
              <button type="button" disabled={busy} onClick={() => void change({ home: true })}>
                Make {workspace} my home
              </button>
            </div>
          )}
          {mark.label !== null ? (
            <p>
              {workspace}&apos;s owners and admins call you {mark.label}. It changes nothing you can open.
            </p>
          ) : null}
        </>
      )}
      <ErrorLine text={error} />
    </section>
  );
}

/** The heading the page's frame shows: the person's own name for the workspace, else its name. */
export const ownNameFor = (ws: CurrentWorkspace): string =>
  textOf((ws.org.personal as Rec | null | undefined)?.name).trim() || ws.org.name;

export function YouInWorkspace({ ws }: { ws: CurrentWorkspace }) {
  const workspace = ownNameFor(ws);
  return (
    <div className="settings-sections">
      <ProfileSection ws={ws} workspace={workspace} />
      <OnMyScreen ws={ws} workspace={workspace} />
      <InTheAtlas ws={ws} workspace={workspace} />
      <YourAccessRequests />
    </div>
  );
}
