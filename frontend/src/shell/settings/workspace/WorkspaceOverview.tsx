/**
 * The Overview page of a server workspace, for its owners and admins: its name, its logo and
 * colours with a preview, and where it lives (its server, the person's standing, its folder here).
 */
import { useEffect, useId, useState } from "react";
import { getWorkspaceFolder } from "../../../native/commands";
import { uploadOrganisationIcon } from "../../../server/endpoints";
import { WorkspaceFace } from "../../looks/Faces";
import { useAppStore } from "../../common/storeContext";
import { messageOf } from "../channelSettings";
import type { SettingsPageContext } from "../pageContext";
import { ErrorLine, SwatchRow } from "../widgets";
import { ImagePicker } from "./ImagePicker";
import { ThemePreview } from "./ThemePreview";
import type { CurrentWorkspace } from "./useWorkspace";
import { NAME_MAX, PALETTE, accentOrNone, nameSaveable, paletteId, serverHost } from "./workspaceWords";

const BAD_LOGO = "That image could not be used. Choose a PNG, JPEG or WebP picture.";

function NameSection({ ws }: { ws: CurrentWorkspace }) {
  const store = useAppStore();
  const name = ws.org.name;
  const [draft, setDraft] = useState(name);
  const [busy, setBusy] = useState(false);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const ids = useId();
  const save = async () => {
    if (!nameSaveable(draft, name) || busy) return;
    setBusy(true);
    setError(null);
    try {
      await store.getState().renameWorkspace(ws.org.id, draft);
      setDraft(draft.trim());
      setSaved(true);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="settings-section" aria-labelledby={`${ids}-name`}>
      <h3 id={`${ids}-name`}>Name</h3>
      <div className="settings-actions">
        <input
          type="text"
          aria-label="Workspace name"
          aria-describedby={`${ids}-hint`}
          maxLength={NAME_MAX}
          value={draft}
          onChange={(e) => {
            setDraft(e.target.value);
            setSaved(false);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") void save();
          }}
        />
        <button type="button" disabled={busy || !nameSaveable(draft, name)} onClick={() => void save()}>
          Save name
        </button>
      </div>
      <p id={`${ids}-hint`} className="settings-hint">
        Shown exactly as typed.
      </p>
      <p className="muted" role="status">
        {saved ? "Saved." : ""}
      </p>
      <ErrorLine text={error} />
    </section>
  );
}

/** The main colour and accent swatches, each a labelled group; `accentNone` labels the accent's "none". */
export function ColourChoices(props: {
  colourLabel: string;
  colourHint: string;
  accentLabel: string;
  accentHint: string;
  accentNone: string;
  colour: string;
  accent: string | null;
  disabled?: boolean;
  onColour(id: string): void;
  onAccent(id: string | null): void;
}) {
  const ids = useId();
  return (
    <>
      <div role="group" aria-labelledby={`${ids}-main`} aria-describedby={`${ids}-main-hint`}>
        <h4 id={`${ids}-main`}>{props.colourLabel}</h4>
        <p id={`${ids}-main-hint`} className="settings-hint">
          {props.colourHint}
        </p>
        <SwatchRow
          colours={PALETTE}
          chosen={props.colour}
          disabled={props.disabled}
          onChoose={(id) => id !== null && props.onColour(id)}
        />
      </div>
      <div role="group" aria-labelledby={`${ids}-accent`} aria-describedby={`${ids}-accent-hint`}>
        <h4 id={`${ids}-accent`}>{props.accentLabel}</h4>
        <p id={`${ids}-accent-hint`} className="settings-hint">
          {props.accentHint}
        </p>
        <SwatchRow
          colours={PALETTE}
          chosen={props.accent}
          noneLabel={props.accentNone}
          disabled={props.disabled}
          onChoose={props.onAccent}
        />
      </div>
    </>
  );
}

function LogoAndColours({ ws }: { ws: CurrentWorkspace }) {
  const store = useAppStore();
  const savedColour = paletteId(ws.org.colour);
  const savedAccent = accentOrNone(ws.org.accent);
  const [colour, setColour] = useState(savedColour);
  const [accent, setAccent] = useState(savedAccent);
  const [uploading, setUploading] = useState(false);
  const [busy, setBusy] = useState(false);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const changed = colour !== savedColour || accent !== savedAccent;
  const ids = useId();

  const upload = async (image: Blob) => {
    const client = ws.client();
    setUploading(true);
    setError(null);
    try {
      if (client === undefined) throw new Error(BAD_LOGO);
      await uploadOrganisationIcon(client, ws.org.id, image);
      await store.getState().refreshVault();
    } catch (e) {
      setError(messageOf(e) || BAD_LOGO);
    } finally {
      setUploading(false);
    }
  };
  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      await store.getState().saveWorkspaceTheme(ws.org.id, { colour, accent });
      setSaved(true);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };
  const choose = (apply: () => void) => {
    apply();
    setSaved(false);
  };
  return (
    <section className="settings-section" aria-labelledby={`${ids}-logo`}>
      <h3 id={`${ids}-logo`}>Logo and workspace colours</h3>
      <div className="settings-actions">
        <WorkspaceFace org={{ name: ws.org.name, colour: savedColour, icon: ws.org.icon }} size={40} />
        <ImagePicker
          label="Choose a logo…"
          fieldLabel="Logo image"
          busy={uploading}
          busyLabel="Uploading…"
          unreadable={BAD_LOGO}
          onPicked={(image) => void upload(image)}
          onError={setError}
        />
      </div>
      <p>
        Main colour and accent, then Save colours. Everyone sees them, on the tile, buttons, links and selection, unless
        they use their own on their screen.
      </p>
      <ColourChoices
        colourLabel="Main colour"
        colourHint="Buttons, the selected channel, the tile."
        accentLabel="Accent"
        accentHint="Optional: links, the cursor and highlights. A second colour so the workspace isn't one tone."
        accentNone="No accent"
        colour={colour}
        accent={accent}
        disabled={busy}
        onColour={(id) => choose(() => setColour(id))}
        onAccent={(id) => choose(() => setAccent(id))}
      />
      <ThemePreview name={ws.org.name} colour={colour} accent={accent} />
      <div className="settings-actions">
        <button type="button" disabled={busy || !changed} onClick={() => void save()}>
          Save colours
        </button>
      </div>
      <p className="muted" role="status">
        {saved && !changed ? "Saved." : ""}
      </p>
      <ErrorLine text={error} />
    </section>
  );
}

/** The folder recorded here for the workspace and account: undefined while it is read, null for none. */
function useWorkspaceFolder(ws: CurrentWorkspace): string | null | undefined {
  const [folder, setFolder] = useState<string | null | undefined>(undefined);
  const { id, name } = ws.org;
  const user = ws.me.id ?? "";
  useEffect(() => {
    let live = true;
    setFolder(undefined);
    getWorkspaceFolder({ server: ws.serverUrl, orgId: id, accountUserId: user, orgName: name } as unknown as string)
      .then((path) => live && setFolder(typeof path === "string" && path !== "" ? path : null))
      .catch(() => live && setFolder(null));
    return () => {
      live = false;
    };
  }, [ws.serverUrl, id, user, name]);
  return folder;
}

function WhereItLives({ ws, ctx }: { ws: CurrentWorkspace; ctx: SettingsPageContext }) {
  const folder = useWorkspaceFolder(ws);
  const ids = useId();
  const standing = ws.role === "owner" ? `Owned by ${ws.me.email}.` : `You are in it as ${ws.me.email}.`;
  return (
    <section className="settings-section" aria-labelledby={`${ids}-where`}>
      <h3 id={`${ids}-where`}>Where it lives</h3>
      <p>
        On {serverHost(ws.serverUrl)}. {standing}
      </p>
      <p>Folder on this computer: {folder === undefined ? "…" : (folder ?? "none chosen yet")}.</p>
      <div className="settings-actions">
        <button type="button" onClick={() => ctx.open("computer", "vaults")}>
          Change it under This computer
        </button>
      </div>
    </section>
  );
}

export function WorkspaceOverview({ ws, ctx }: { ws: CurrentWorkspace; ctx: SettingsPageContext }) {
  return (
    <div className="settings-sections">
      <NameSection ws={ws} />
      <LogoAndColours ws={ws} />
      <WhereItLives ws={ws} ctx={ctx} />
    </div>
  );
}
