import { useEffect, useRef, useState } from "react";
import { notify } from "../../bridge/notices";
import { peekVaultsRoot } from "../../native/commands";
import { ACCENTS, DEFAULT_ACCENT, initialsOf } from "../../rules/looks";
import type { TemplateFile } from "../../rules/templateBundle";
import { getAuthMethods, listTemplates } from "../../server/endpoints";
import { ServerClient } from "../../server/serverClient";
import { joinFolder, workspaceFolderName } from "../../store/folderNames";
import { useApp, useAppStore } from "../common/storeContext";
import {
  centreSquare,
  creationFailure,
  folderNote,
  initialOwner,
  needAccountHint,
  stepHeadings,
  stepLabels,
  stepReason,
  summaryLine,
  templatesFor,
  type OfferedTemplate,
  type Owner,
} from "./createWorkspaceRules";
import { ModalFrame } from "./ModalFrame";
import { Choice } from "./Choice";
import { ParentFolderLine } from "./ParentFolderLine";
import { failureText } from "./startTexts";
import "../../styles/start.css";
import { AlertLine } from "../dialogs/AlertLine";
import { keptChanged } from "../common/keptChanges";

const PARENT_KEY = "context.newWorkspaceParent";

/** The store's maker of a server workspace; the dialog refuses while the store has none. */
/** What a template makes in a workspace kept here: its files, written into the first channel. */
export type RenderLocalTemplate = (id: string, channelName: string) => Promise<TemplateFile[]>;

interface Props {
  /** The made workspace's id, or "" for a local one. */
  onDone(workspaceId: string): void;
  onClose(): void;
  /** Renders a carried template for a local workspace; without it a template start is refused. */
  renderTemplate?: RenderLocalTemplate;
  /** Proposes a free folder for the workspace's name under `parent`. */
  proposeFolder?(parent: string, name: string): Promise<string>;
}

const readStored = (key: string) => {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
};

/** The centred square of a picture file as a 256 × 256 PNG. */
async function iconFrom(file: File): Promise<Blob> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new Error("That image could not be read. Choose a PNG, JPEG or WebP picture.");
  }
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 256;
  const g = canvas.getContext("2d");
  if (g === null) throw new Error("This computer could not prepare the image.");
  const { x, y, side } = centreSquare(bitmap.width, bitmap.height);
  g.imageSmoothingQuality = "high";
  g.drawImage(bitmap, x, y, side, side, 0, 0, 256, 256);
  return new Promise((done, fail) =>
    canvas.toBlob(
      (blob) => (blob ? done(blob) : fail(new Error("This computer could not prepare the image."))),
      "image/png",
    ),
  );
}

/** "Create a workspace": who owns it, its name and look, where it lives and how it starts. */
export function CreateWorkspaceDialog({ onDone, onClose, renderTemplate, proposeFolder }: Props) {
  const store = useAppStore();
  const accounts = useApp((s) => s.accounts);
  const activeKey = useApp((s) => s.activeAccountKey);
  const serverUrl = useApp((s) => s.serverUrl);
  const [step, setStep] = useState(0);
  const [owner, setOwner] = useState<Owner>(() => initialOwner(accounts, activeKey));
  const [name, setName] = useState("");
  const [colour, setColour] = useState(DEFAULT_ACCENT);
  const [icon, setIcon] = useState<{ blob: Blob; url: string } | null>(null);
  const [parent, setParent] = useState<string | null>(null);
  const [parentHint, setParentHint] = useState("");
  const [proposed, setProposed] = useState("");
  const [start, setStart] = useState("empty");
  const [channel, setChannel] = useState("Notes");
  const [serverTemplates, setServerTemplates] = useState<OfferedTemplate[] | null>(null);
  const [methods, setMethods] = useState({ google: true, microsoft: true });
  const [signingIn, setSigningIn] = useState(false);
  const [note, setNote] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const heading = useRef<HTMLHeadingElement>(null);
  const first = useRef(true);

  const account = accounts.find((a) => a.key === owner) ?? null;
  const local = owner === "local";
  const email = local ? null : (account?.email ?? null);

  useEffect(() => {
    if (first.current) first.current = false;
    else heading.current?.focus();
  }, [step]);
  useEffect(() => {
    void getAuthMethods(new ServerClient({ baseUrl: serverUrl }))
      .then((m) => setMethods({ google: m.google !== false, microsoft: m.microsoft !== false }))
      .catch(() => {});
  }, [serverUrl]);
  useEffect(() => {
    const stored = readStored(PARENT_KEY);
    if (stored) {
      setParent(stored);
      setParentHint("Starts in the last place you chose.");
      return;
    }
    void peekVaultsRoot()
      .then((root) => {
        setParent((p) => p ?? root);
        setParentHint("Each of its channels gets a folder inside it.");
      })
      .catch(() => {});
  }, []);
  useEffect(() => {
    setServerTemplates(null);
    if (account === null) return;
    void listTemplates(account.client)
      .then((answer) =>
        setServerTemplates(
          answer.templates.map((t) => ({ id: String(t.id), name: String(t.name), summary: String(t.summary ?? "") })),
        ),
      )
      .catch(() => setServerTemplates(null));
  }, [account]);
  useEffect(() => {
    let live = true;
    if (parent === null || name.trim() === "") {
      setProposed("");
      return;
    }
    const fallback = joinFolder(parent, workspaceFolderName(name.trim(), false));
    void (proposeFolder ? proposeFolder(parent, name.trim()) : Promise.resolve(fallback))
      .catch(() => `${parent}/${name.trim()}`)
      .then((p) => live && setProposed(p));
    return () => {
      live = false;
    };
  }, [parent, name, proposeFolder]);

  const { offered, needAccount } = templatesFor(owner, serverTemplates);
  const template = start === "empty" ? null : (offered.find((t) => t.id === start) ?? null);
  useEffect(() => {
    if (start !== "empty" && template === null) {
      setStart("empty");
      setNote("That template is not offered for this owner, so it starts empty.");
    }
  }, [start, template]);

  const reason =
    owner === "other" && signingIn
      ? "Sign in first."
      : stepReason({ step, owner, accounts, name, parent, start, channel });
  const nameOfOwner = account?.name || (account?.email.split("@")[0] ?? "");

  const signIn = async (provider: "google" | "microsoft") => {
    setSigningIn(true);
    setError(null);
    try {
      const key = await store.getState().signInWithProvider(provider, { stay: true });
      if (key === null) throw new Error(store.getState().authError ?? "Sign-in didn’t work.");
      setOwner(key);
      const who = store.getState().accounts.find((a) => a.key === key);
      setNote(`Signed in as ${who?.email ?? ""}.`);
    } catch (e) {
      const text = failureText(e);
      setError(/[.!?…]$/.test(text) ? text : `${text}.`);
    } finally {
      setSigningIn(false);
    }
  };

  const create = async () => {
    if (parent === null) return;
    setBusy(true);
    setFailure(null);
    const made = name.trim();
    try {
      if (local) {
        let files: TemplateFile[] = [];
        if (template !== null) {
          try {
            if (!renderTemplate) throw new Error("no renderer");
            files = await renderTemplate(template.id, channel.trim());
          } catch {
            throw new Error(
              "That template is not one this app carries. Choose another, or start with the starter notes.",
            );
          }
        }
        const answer = await store.getState().makeLocalWorkspace(parent, made, channel.trim(), files);
        keptChanged();
        if (answer.notOpened !== undefined)
          setNote(`${answer.name} was made, but its first channel did not open: ${answer.notOpened}.`);
        localStorage.setItem(PARENT_KEY, parent);
        notify(`${answer.name} created. Kept on this computer.`, "success");
        onDone("");
        return;
      }
      const { id } = await store.getState().createOrganisationHere(made, icon?.blob ?? null, colour, owner, {
        parent,
        start: template === null ? { kind: "starter", channel: channel.trim() } : { kind: "template", id: template.id },
      });
      localStorage.setItem(PARENT_KEY, parent);
      notify(`${made} created. Owned by ${email}.`, "success");
      onDone(id);
    } catch (e) {
      setFailure(creationFailure(e, local ? null : owner));
    } finally {
      setBusy(false);
    }
  };

  const next = () => {
    if (reason !== null) return setNote(reason);
    setNote("");
    if (step < 2) setStep(step + 1);
    else void create();
  };

  const ownerOption = (value: Owner, label: string, hint: string) => (
    <Choice
      key={value}
      name="workspace-owner"
      value={value}
      checked={owner === value}
      disabled={signingIn}
      onChoose={() => setOwner(value)}
      label={label}
      hint={hint}
    />
  );

  const steps = [
    <>
      <p className="lead">
        A workspace is your team&apos;s place in Tavlen: it holds your channels and the people you invite. Choose the
        account it belongs to, or keep it on this computer with no account.
      </p>
      <fieldset>
        <legend>Owner</legend>
        {accounts.map((a) =>
          ownerOption(
            a.key,
            a.email,
            a.status === "signed-in" ? "Signed in." : "Signed out. To use it, sign in again with Google or Microsoft.",
          ),
        )}
        {ownerOption("other", "Sign in with another account", "Google or Microsoft.")}
        {ownerOption(
          "local",
          "Keep it on this computer",
          "No account, no server, no sync or sharing. You can turn on sync later.",
        )}
      </fieldset>
      {owner === "other" ? (
        <div className="provider-buttons">
          {(["google", "microsoft"] as const)
            .filter((p) => methods[p])
            .map((p) => (
              <button key={p} type="button" disabled={signingIn} onClick={() => void signIn(p)}>
                {signingIn ? "Waiting for your browser…" : `Continue with ${p === "google" ? "Google" : "Microsoft"}`}{" "}
                <span aria-hidden="true">↗</span>
              </button>
            ))}
          <p className="muted hint">
            Sign in with the account that will own it. Opens in your browser, at the account chooser. Your other
            accounts stay signed in. To use a new address, create it with Google or Microsoft first.
          </p>
        </div>
      ) : null}
    </>,
    <>
      <p className="lead">{local ? "A workspace kept on this computer." : `For ${email}.`}</p>
      <label>
        Workspace name
        <input
          value={name}
          maxLength={120}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && (e.preventDefault(), next())}
        />
      </label>
      <p className="muted hint">
        Your company or team name, or your own name if it is just for you. You can change it later.
      </p>
      {nameOfOwner !== "" ? (
        <button type="button" className="link" onClick={() => setName(nameOfOwner)}>
          Use my name
        </button>
      ) : null}
      {local ? null : (
        <>
          <fieldset className="colour-swatches">
            <legend>Colour</legend>
            {Object.entries(ACCENTS).map(([id, a]) => (
              <label key={id} className="swatch-choice">
                <input type="radio" name="workspace-colour" checked={colour === id} onChange={() => setColour(id)} />
                <span className="swatch" data-colour={id} aria-hidden="true" /> {a.label}
              </label>
            ))}
          </fieldset>
          <p className="muted hint">
            It colours {name.trim() || "the workspace"}&apos;s tile, links and buttons for everyone in it. Owners and
            admins can change it later.
          </p>
          <label className="file-choice">
            Choose an icon…
            <input
              type="file"
              accept="image/png,image/jpeg,image/webp"
              onChange={async (e) => {
                const file = e.target.files?.[0];
                if (!file) return;
                try {
                  const blob = await iconFrom(file);
                  setIcon({ blob, url: URL.createObjectURL(blob) });
                  setError(null);
                } catch (err) {
                  setError(failureText(err));
                }
              }}
            />
          </label>
          <p className="muted hint">
            Optional. Any picture: it is cropped to its centre square. Until there is one, its initials show.
          </p>
          <div className="workspace-preview">
            <span className="workspace-tile-large" data-colour={colour}>
              {icon ? <img src={icon.url} alt="" /> : name.trim() === "" ? "?" : initialsOf(name)}
            </span>
            <span>
              <strong>{name.trim()}</strong> <span className="muted">Preview</span>
            </span>
          </div>
        </>
      )}
    </>,
    <>
      <ParentFolderLine
        folder={parent}
        unset="…"
        label="Change folder…"
        onChosen={(chosen) => {
          setParent(chosen);
          setParentHint("Each of its channels gets a folder inside it.");
        }}
      />
      <p className="muted hint">{parentHint}</p>
      {proposed !== "" && folderNote(name, proposed) !== null ? (
        <p className="muted">{folderNote(name, proposed)}</p>
      ) : null}
      <fieldset>
        <legend>How to start</legend>
        <label className="choice">
          <input type="radio" name="workspace-start" checked={start === "empty"} onChange={() => setStart("empty")} />
          <span>
            Empty <span className="muted hint">One channel to start.</span>
          </span>
        </label>
        {offered.map((t) => (
          <label className="choice" key={t.id}>
            <input type="radio" name="workspace-start" checked={start === t.id} onChange={() => setStart(t.id)} />
            <span>
              {t.name} <span className="muted hint">{t.summary.replaceAll("%%PRODUCT_NAME%%", "Tavlen")}</span>
            </span>
          </label>
        ))}
      </fieldset>
      {local && needAccountHint(needAccount) !== null ? (
        <p className="muted hint">{needAccountHint(needAccount)}</p>
      ) : null}
      {local || template === null ? (
        <label>
          First channel
          <input value={channel} maxLength={120} onChange={(e) => setChannel(e.target.value)} />
        </label>
      ) : (
        <p className="muted">Next, Create a channel shows what {template.name} makes, with it chosen.</p>
      )}
      <p>{summaryLine(email, name, template?.name ?? null)}</p>
    </>,
  ];

  return (
    <ModalFrame titleId="create-workspace-title" className="create-workspace" onClose={onClose} busy={busy}>
      <h2 id="create-workspace-title">Create a workspace</h2>
      <p className="muted">{`Step ${step + 1} of 3: ${stepLabels[step]}`}</p>
      <ol className="step-list">
        {stepLabels.map((label, i) => (
          <li key={label} aria-current={i === step ? "step" : undefined}>
            {label}
          </li>
        ))}
      </ol>
      <h3 ref={heading} tabIndex={-1}>
        {stepHeadings[step]}
      </h3>
      {steps[step]}
      <AlertLine text={error} />
      {failure === null ? null : (
        <div role="alert" className="error-line">
          <p>{name.trim()} was not created.</p>
          <p>{failure}</p>
          <button type="button" disabled={busy} onClick={() => void create()}>
            {busy ? "Trying again…" : "Try again"}
          </button>
        </div>
      )}
      <p role="status" className="muted">
        {note}
      </p>
      <div className="actions">
        {step > 0 ? (
          <button
            type="button"
            disabled={busy}
            onClick={() => {
              setStep(step - 1);
              setNote("");
              setError(null);
              setFailure(null);
            }}
          >
            Back
          </button>
        ) : null}
        <button
          type="button"
          className="primary"
          aria-disabled={reason !== null || busy}
          onClick={() => !busy && next()}
        >
          {step < 2 ? "Next" : busy ? "Creating…" : "Create workspace"}
        </button>
      </div>
    </ModalFrame>
  );
}
