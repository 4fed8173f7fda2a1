import type { ChannelChoice } from "../../store/making";
import { useEffect, useMemo, useState } from "react";
import {
  availableTo,
  censusLine,
  folderLastPart,
  foldersItMakes,
  groupLabels,
  groupOf,
  groups,
  makesLine,
  offeredTemplates,
  ownerForTemplate,
  shownTemplates,
  templateInitials,
  type ChannelOwner,
  type Group,
  type ListedTemplate,
  type ProposedPlace,
} from "./createChannelRules";
import { ModalFrame } from "./ModalFrame";
import { ChannelsStep } from "./ChannelsStep";
import { BringInFolders, type BringInStage } from "./BringInFolders";
import type { FileGroup, FolderLook } from "../../store/bringInState";
import { FilesThatStayLine } from "./FilesThatStay";
import { POSTURE_CHOICES, postureExplanation } from "../../server/postures";
import { MakingChannels, type MultiChannelRequest } from "./MakingChannels";
import { emptyMultiChoice, type ExistingChannel, type MadeChannelRow, type MultiChoice } from "./multiChannelRules";
import { failureText } from "./startTexts";
import { ChangeParent } from "./ChangeParent";
import "../../styles/start.css";
import { AlertLine } from "../dialogs/AlertLine";

/** What the store found of a folder to bring in. */
export interface FolderCheck {
  path: string;
  refused?: string | null;
  cloud?: string | null;
  census?: {
    notes: number;
    pictures: number;
    bytes: number;
    /** The files that stay on this computer, by kind. */
    leftOut?: FileGroup[];
    skippedFolders?: string[];
  } | null;
  /** Folders inside it that hold a channel's records: a live channel's, or leftovers of one no longer here. */
  inTheWay?: { path: string; live: boolean }[];
}

/** What a folder holds: its subfolders and the workspace's own folder. */
interface FolderInside {
  subfolders: unknown[];
  workspace: { name: string; folder: string | null };
}

/** The choice the dialog hands to the store's `createVaultFromChoice`. */
export type { ChannelChoice };

/** The services the dialog is given; the store and the host stand behind them. */
export interface CreateChannelServices {
  loadTemplates(): Promise<ListedTemplate[]>;
  proposePlace(name: string, parent: string | null, owner: ChannelOwner): Promise<ProposedPlace>;
  pickParent(start?: string): Promise<string | null>;
  checkFolder(path: string, owner: ChannelOwner): Promise<FolderCheck>;
  /** Moves the leftovers of channels no longer here, inside `path`, to the Bin. */
  clearLeftovers?(path: string): Promise<void>;
  inspectFolders(path: string, owner: ChannelOwner): Promise<FolderInside>;
  /** The workspace's posture for new channels. */
  defaultPosture(owner: ChannelOwner): Promise<string>;
  onCreate(choice: ChannelChoice): Promise<void>;
  /** What a folder with folders inside holds, for the bring-in list; without it such a folder is refused. */
  lookAtFolders?(path: string, owner: ChannelOwner): Promise<FolderLook>;
  /** The several-channel maker; without it a several-channel template is made as one channel. */
  makeChannels?(request: MultiChannelRequest, onRow: (row: MadeChannelRow) => void): Promise<MadeChannelRow[]>;
}

interface Props {
  owners: ChannelOwner[];
  initialOwnerId?: string | null;
  initialFolder?: string;
  initialName?: string;
  initialTemplateId?: string | null;
  /** The channels each workspace already has, by workspace id. */
  existingChannels?: Readonly<Record<string, ExistingChannel[]>>;
  services: CreateChannelServices;
  onClose(): void;
  /** Leaves this dialog for the one that makes a workspace, offered while there is no owner. */
  onCreateWorkspace?(): void;
}

const PROMPT = [
  "I'm moving the notes I already have (from Notion, Confluence or SharePoint) into Tavlen.",
  "Read the folders and notes in this channel first, so you know how it is laid out.",
  "Then take what I give you, put each piece in the folder where it belongs, keep my headings, and tell me where each piece went.",
  "Ask me before you change or remove a note that is already here.",
].join(" ");

/** "Create a channel": from a template chosen in a gallery, or from a folder already on this computer. */
export function CreateChannelDialog(props: Props) {
  const { owners, services, onClose } = props;
  const [step, setStep] = useState(0);
  const [mode, setMode] = useState<"template" | "folder">("template");
  const [ownerId, setOwnerId] = useState(props.initialOwnerId ?? owners[0]?.id ?? "");
  const [rememberedOwner, setRememberedOwner] = useState<string | null>(null);
  const [name, setName] = useState(props.initialName ?? "");
  const [typed, setTyped] = useState(props.initialName !== undefined && props.initialName !== "");
  const [templates, setTemplates] = useState<ListedTemplate[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [chosenId, setChosenId] = useState(props.initialTemplateId ?? "blank");
  const [variants, setVariants] = useState<string[]>([]);
  const [multi, setMulti] = useState<MultiChoice>(emptyMultiChoice);
  const [look, setLook] = useState<FolderLook | null>(null);
  const [bringStage, setBringStage] = useState<BringInStage>("list");
  const [filter, setFilter] = useState<Group | "all">("all");
  const [search, setSearch] = useState("");
  const [parent, setParent] = useState<string | null>(null);
  const [place, setPlace] = useState<ProposedPlace | null>(null);
  const [folder, setFolder] = useState<string | null>(props.initialFolder || null);
  const [check, setCheck] = useState<FolderCheck | null>(null);
  const [posture, setPosture] = useState<string | null>(null);
  const [copied, setCopied] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const owner = owners.find((o) => o.id === ownerId) ?? null;
  const offered = useMemo(
    () =>
      offeredTemplates(
        templates ?? [],
        owners.map((o) => o.id),
      ),
    [templates, owners],
  );
  const shown = shownTemplates(offered, filter, search);
  const chosen = offered.find((t) => t.id === chosenId) ?? offered[0];
  const preview = chosen
    ? foldersItMakes(
        chosen,
        offered.find((t) => t.id === "blank"),
        variants,
      )
    : null;

  useEffect(() => {
    if (props.initialFolder) {
      setMode("folder");
      setStep(2);
    }
  }, [props.initialFolder]);
  useEffect(() => {
    void services
      .loadTemplates()
      .then(setTemplates)
      .catch((e) => {
        setTemplates([]);
        setLoadError(failureText(e));
      });
  }, [services]);
  useEffect(() => {
    if (owner === null) return;
    let live = true;
    void services
      .defaultPosture(owner)
      .then((p) => live && setPosture((now) => now ?? p))
      .catch(() => live && setPosture((now) => now ?? "private"));
    return () => {
      live = false;
    };
  }, [owner, services]);
  useEffect(() => {
    let live = true;
    if (mode !== "template" || step !== 2 || owner === null || name.trim() === "") {
      setPlace(null);
      return;
    }
    void services
      .proposePlace(name.trim(), parent, owner)
      .then((p) => live && setPlace(p))
      .catch((e) => live && setPlace({ path: "", refused: failureText(e) }));
    return () => {
      live = false;
    };
  }, [mode, step, owner, name, parent, services]);
  useEffect(() => {
    if (mode !== "folder" || folder === null || owner === null) return;
    let live = true;
    setCheck(null);
    void services
      .checkFolder(folder, owner)
      .then((c) => live && setCheck(c))
      .catch((e) => live && setCheck({ path: folder, refused: failureText(e) }));
    return () => {
      live = false;
    };
  }, [mode, folder, owner, services]);

  const takeFolder = async (path: string) => {
    const picked = path.replace(/[\\/]+$/, "");
    if (owner === null) return;
    setError(null);
    try {
      const inside = await services.inspectFolders(picked, owner);
      if (inside.subfolders.length > 0 && services.lookAtFolders) {
        setLook(await services.lookAtFolders(picked, owner));
        setBringStage("list");
        setStep(4);
        return;
      }
      if (inside.subfolders.length > 0) {
        // Without the bring-in list, a folder with folders inside cannot come in here.
        setError("Choose a folder without folders inside it: each of those would become its own channel.");
        return;
      }
      setMode("folder");
      setFolder(picked);
      if (!typed) setName(folderLastPart(picked));
      setStep(2);
    } catch (e) {
      setError(failureText(e));
    }
  };

  const several = mode === "template" && (chosen?.pattern?.channels ?? []).length > 0 && !!services.makeChannels;
  const existing = props.existingChannels?.[ownerId] ?? [];
  const goOnWithTemplate = () => setStep(several ? 3 : 2);
  const templateAvailable = owner !== null && chosen !== undefined && availableTo(chosen, owner.id);
  const canCreateWith = (checked: FolderCheck | null) =>
    owner !== null &&
    !busy &&
    name.trim() !== "" &&
    (mode === "folder"
      ? checked !== null && !checked.refused && checked.path === folder
      : place !== null && !place.refused && place.path !== "" && templateAvailable && posture !== null);
  const canCreate = canCreateWith(check);

  /** Creates the channel; `checked` is a folder check newer than the one on screen. */
  const create = async (checked: FolderCheck | null = check) => {
    if (!canCreateWith(checked) || owner === null) return;
    setBusy(true);
    setError(null);
    const serverBlank = (templates ?? []).some((t) => t.id === "blank" && t.status === "ready");
    const start: ChannelChoice["start"] =
      mode === "folder"
        ? { kind: "folder" }
        : chosen.id === "blank" && !serverBlank
          ? { kind: "starter" }
          : {
              kind: "template",
              id: chosen.id,
              variants,
              ...(several && multi.leaveOut.length > 0 ? { leaveOut: multi.leaveOut } : {}),
            };
    try {
      await services.onCreate({
        name: name.trim(),
        owner: { kind: "organisation", id: owner.id, name: owner.name },
        start,
        place: { path: mode === "folder" ? folder! : place!.path },
        ...(mode === "template" ? { posture: posture! } : {}),
      });
      onClose();
    } catch (e) {
      setError(failureText(e));
      setBusy(false);
    }
  };

  const leftovers = check?.inTheWay ?? [];
  const liveInTheWay = leftovers.some((e) => e.live);
  /** Clears the leftovers in the way, checks the folder again and creates the channel when it is now accepted. */
  const clearAndCreate = async () => {
    if (owner === null || folder === null || !services.clearLeftovers) return;
    setBusy(true);
    setError(null);
    let again: FolderCheck;
    try {
      await services.clearLeftovers(folder);
      again = await services.checkFolder(folder, owner);
      setCheck(again);
    } catch (e) {
      setError(failureText(e));
      return;
    } finally {
      setBusy(false);
    }
    if (!again.refused) await create(again);
  };

  const ownerSelect = (label: string) =>
    owners.length > 1 || step === 2 ? (
      <label>
        {label}
        <select value={ownerId} onChange={(e) => setOwnerId(e.target.value)}>
          {owners.map((o) => (
            <option key={o.id} value={o.id}>
              {o.name}
            </option>
          ))}
        </select>
      </label>
    ) : null;

  /** Takes template `t`: its variants start unticked and the owner follows where it is granted. */
  const chooseTemplate = (t: ListedTemplate) => {
    if (t.id !== chosen?.id) {
      setVariants([]);
      setMulti(emptyMultiChoice());
    }
    setChosenId(t.id);
    const next = ownerForTemplate(t, ownerId, rememberedOwner, owners);
    setOwnerId(next.owner);
    setRememberedOwner(next.remembered);
  };

  const moveSelection = (key: string) => {
    const at = shown.findIndex((t) => t.id === chosen?.id);
    const to =
      key === "ArrowDown"
        ? Math.min(at + 1, shown.length - 1)
        : key === "ArrowUp"
          ? Math.max(at - 1, 0)
          : key === "Home"
            ? 0
            : shown.length - 1;
    if (shown[to]) chooseTemplate(shown[to]);
  };

  const noOwner =
    owners.length === 0 ? (
      <div className="no-owner">
        <p>Join or create a workspace first: every channel belongs to one.</p>
        {props.onCreateWorkspace ? (
          <button type="button" onClick={props.onCreateWorkspace}>
            Create a workspace
          </button>
        ) : null}
      </div>
    ) : null;

  const ways = (
    <>
      <h2 id="create-channel-title">{owner ? `Create a channel in ${owner.name}` : "Create a channel"}</h2>
      <p>A channel keeps its notes as plain files on this computer and syncs them with the people you share it with.</p>
      {noOwner}
      {owners.length > 1 ? ownerSelect("Workspace") : null}
      <div className="ways">
        <button
          type="button"
          disabled={owner === null}
          onClick={async () => {
            const picked = await services.pickParent().catch(() => null);
            if (picked) await takeFolder(picked);
          }}
        >
          <strong>From a folder</strong>
          <span className="hint">
            Bring in notes you already have, from Obsidian or anywhere else. Choose one folder, or several at once, and
            each becomes its own channel.
          </span>
        </button>
        <button
          type="button"
          onClick={() => {
            setMode("template");
            setStep(1);
          }}
        >
          <strong>From a template</strong>
          <span className="hint">
            Start with a structure made for what the channel is for, or a set of channels for a whole firm. Blank is one
            of them.
          </span>
        </button>
      </div>
      <p className="muted">
        Coming from Notion, Confluence or SharePoint? Start from any template that fits. Then ask your AI to read the
        template and merge in the information you already have, putting each piece in the right place.{" "}
        <button
          type="button"
          className="link"
          onClick={() =>
            void navigator.clipboard
              .writeText(PROMPT)
              .then(() => setCopied(" Copied."))
              .catch(() => setCopied(" Could not copy it."))
          }
        >
          Copy the prompt
        </button>
        <span role="status">{copied}</span>
      </p>
    </>
  );

  const gallery = (
    <>
      <p className="muted">Create a channel · Step 1 of 2</p>
      <h2 id="create-channel-title">Choose a starting point</h2>
      <div className="actions" role="group" aria-label="Filters">
        {(["all", "me", "study", "work", "groups"] as const).map((f) => (
          <button key={f} type="button" aria-pressed={filter === f} onClick={() => setFilter(f)}>
            {f === "all" ? `All ${offered.length}` : groupLabels[f]}
          </button>
        ))}
      </div>
      <label>
        Search templates
        <input
          type="search"
          value={search}
          placeholder="For example: club, thesis, customers"
          onChange={(e) => setSearch(e.target.value)}
        />
      </label>
      {templates === null ? <p>Loading templates…</p> : null}
      {loadError !== null ? <p role="alert">Templates are not available: {loadError}</p> : null}
      {search.trim() !== "" && shown.length <= 1 ? (
        <p>No template matches “{search.trim()}”. Blank is always here.</p>
      ) : null}
      <div
        className="template-list"
        role="listbox"
        aria-label="Templates"
        tabIndex={0}
        aria-activedescendant={chosen ? `template-${chosen.id}` : undefined}
        onKeyDown={(e) => {
          if (["ArrowUp", "ArrowDown", "Home", "End"].includes(e.key)) {
            e.preventDefault();
            moveSelection(e.key);
          } else if (e.key === "Enter") {
            e.preventDefault();
            goOnWithTemplate();
          }
        }}
      >
        {groups
          .filter((g) => shown.some((t) => groupOf(t) === g))
          .map((g) => (
            <div key={g} role="group" aria-label={groupLabels[g]}>
              <span aria-hidden="true">{groupLabels[g]}</span>
              {shown
                .filter((t) => groupOf(t) === g)
                .map((t) => (
                  <div
                    key={t.id}
                    id={`template-${t.id}`}
                    role="option"
                    aria-selected={t.id === chosen?.id}
                    onClick={() => chooseTemplate(t)}
                  >
                    <span className="template-tile" aria-hidden="true">
                      {templateInitials(t.name)}
                    </span>
                    <span>
                      {t.name}
                      <span className="muted hint">{t.one_line || t.summary}</span>
                    </span>
                  </div>
                ))}
            </div>
          ))}
      </div>
      {chosen ? (
        <section className="template-preview" aria-label={chosen.name}>
          <h3>{chosen.name}</h3>
          <p>{chosen.one_line}</p>
          {chosen.audience ? <p>Who it is for: {chosen.audience}</p> : null}
          {chosen.visibility !== "listed" && chosen.id !== "blank" && owner ? (
            <p>For a channel {owner.name} owns.</p>
          ) : null}
          {makesLine(chosen) !== null ? <p>{makesLine(chosen)}</p> : null}
          {(chosen.what_you_get ?? []).length > 0 ? (
            <>
              <h4>What you get</h4>
              <ul>
                {chosen.what_you_get!.map((line) => (
                  <li key={line}>{line}</li>
                ))}
              </ul>
            </>
          ) : null}
          {preview ? (
            <>
              <h4>Folders it makes</h4>
              {preview.folders.length > 0 ? (
                <ul>
                  {preview.folders.map((f) => (
                    <li key={f}>{f}</li>
                  ))}
                </ul>
              ) : null}
              <p className="muted hint">{preview.note}</p>
            </>
          ) : null}
          {(chosen.variants ?? []).map((v) => (
            <label key={v.id} className="choice">
              <input
                type="checkbox"
                checked={variants.includes(v.id)}
                onChange={(e) =>
                  setVariants((now) => (e.target.checked ? [...now, v.id] : now.filter((x) => x !== v.id)))
                }
              />
              <span>
                {v.question}
                <span className="muted hint">
                  Adds the {v.name.charAt(0).toLowerCase() + v.name.slice(1)} folders and notes.
                </span>
              </span>
            </label>
          ))}
          <h4>Ready the moment it opens</h4>
          <p className="muted hint">
            It opens on Home. Every folder has a Guide saying what goes in it, and every note type has a template.
          </p>
          <h4>Works with your AI, when you want it</h4>
          <p className="muted hint">
            Point your AI tool at it and paste one prompt. The channel tells the AI what it is and how it is organised.
          </p>
        </section>
      ) : null}
      <p className="muted">You can add, rename or remove any folder later.</p>
      <div className="actions">
        <button type="button" onClick={() => setStep(0)}>
          Back
        </button>
        <button type="button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={!chosen} onClick={goOnWithTemplate}>
          Use {chosen?.name}
        </button>
      </div>
    </>
  );

  const details = (
    <>
      <p className="muted">Create a channel · Step 2 of 2</p>
      <h2 id="create-channel-title">Name it and choose where it lives</h2>
      <p>
        {mode === "folder" ? (
          <>
            A folder already on this computer{" "}
            <span className="muted hint">
              Your notes, folders and pictures, from Obsidian or anywhere else, synced where they are.
            </span>
          </>
        ) : (
          <>
            {chosen?.name} <span className="muted hint">{chosen?.one_line}</span>
          </>
        )}{" "}
        <button type="button" className="link" onClick={() => setStep(mode === "folder" ? 0 : several ? 3 : 1)}>
          Change
        </button>
      </p>
      <label>
        Name
        <input
          data-first-focus
          value={name}
          maxLength={120}
          onChange={(e) => {
            setName(e.target.value);
            setTyped(true);
          }}
          onKeyDown={(e) => e.key === "Enter" && (e.preventDefault(), void create())}
        />
      </label>
      {noOwner ?? ownerSelect("Owner")}
      {owner ? (
        <p className="muted hint">
          {owner.name} keeps the channel if you leave. It is private to you until you share it.
        </p>
      ) : null}
      {mode === "template" && owner && !templateAvailable ? (
        <p>
          {chosen?.name} is not available for a channel {owner.name} owns. Choose another owner, or Change the template.
        </p>
      ) : null}
      <h3>Where on this computer</h3>
      {mode === "folder" ? (
        <>
          <p>
            {folder ?? "No folder chosen yet"}{" "}
            <button
              type="button"
              className="link"
              onClick={async () => {
                const picked = await services.pickParent(folder ?? undefined).catch(() => null);
                if (picked) await takeFolder(picked);
              }}
            >
              Choose…
            </button>
          </p>
          <p className="muted hint">
            Its notes, folders and pictures stay where they are and sync from there. Nothing is copied or moved.
          </p>
          {check?.refused ? <p role="alert">This folder can&apos;t be brought in. {check.refused}</p> : null}
          {liveInTheWay ? (
            <p>
              A channel on this computer keeps its folder. Remove that channel from this computer first, or choose
              another folder.
            </p>
          ) : leftovers.length > 0 && services.clearLeftovers ? (
            <p>
              {leftovers.length === 1
                ? "This is left over from a channel that is no longer on this computer."
                : "These are left over from channels that are no longer on this computer."}{" "}
              Clearing moves its files to the Bin. Your notes stay where they are.{" "}
              <button type="button" disabled={busy} onClick={() => void clearAndCreate()}>
                {leftovers.length === 1 ? "Clear it and bring in" : "Clear them and bring in"}
              </button>
            </p>
          ) : null}
          {check?.census ? <p>{censusLine(check.census.notes, check.census.pictures, check.census.bytes)}</p> : null}
          {check?.census ? (
            <FilesThatStayLine
              folders={[
                {
                  name: folderLastPart(check.path),
                  groups: check.census.leftOut ?? [],
                  skippedFolders: check.census.skippedFolders ?? [],
                },
              ]}
              channels={[name.trim()]}
            />
          ) : null}
          {check?.cloud ? <p className="muted">{check.cloud}</p> : null}
        </>
      ) : (
        <>
          <label>
            Who sees it
            <select value={posture ?? ""} onChange={(e) => setPosture(e.target.value)}>
              {POSTURE_CHOICES.map(({ value, label }) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </label>
          {posture ? <p className="muted hint">{postureExplanation(posture, owner?.name)}</p> : null}
          <p>
            {place?.path || "…"} <ChangeParent parent={parent} pick={services.pickParent} onPicked={setParent} />
          </p>
          <p className="muted hint">Its notes are kept as plain files in this folder.</p>
          {place?.taken ? <p>{place.taken}</p> : null}
          {place?.adjusted ? <p>{place.adjusted}</p> : null}
          {place?.refused ? <p role="alert">{place.refused}</p> : null}
          {place?.cloud ? <p className="muted">{place.cloud}</p> : null}
        </>
      )}
      <div className="actions">
        <button type="button" disabled={busy} onClick={() => setStep(mode === "folder" ? 0 : several ? 3 : 1)}>
          Back
        </button>
        <button type="button" disabled={busy} onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={!canCreate} onClick={() => void create()}>
          {busy ? "Creating…" : "Create channel"}
        </button>
      </div>
    </>
  );

  const channelsStep = chosen ? (
    <ChannelsStep
      template={chosen}
      choice={multi}
      onChange={setMulti}
      existing={existing}
      onBack={() => setStep(1)}
      onCancel={onClose}
      onContinue={() => setStep(2)}
    />
  ) : null;
  const makingStep = (o: ChannelOwner) => (
    <MakingChannels
      template={chosen}
      choice={multi}
      owner={o}
      ownerSelect={ownerSelect("Owner")}
      existing={existing}
      services={{ ...services, makeChannels: services.makeChannels! }}
      onBusy={setBusy}
      onBack={() => setStep(3)}
      onCancel={onClose}
      onDone={onClose}
    />
  );

  const bringInStep =
    look !== null && owner !== null ? (
      <BringInFolders
        orgId={owner.id}
        look={look}
        stage={bringStage}
        onStage={setBringStage}
        pickAndLook={async () => {
          const picked = await services.pickParent(look.chosen.path).catch(() => null);
          return picked ? services.lookAtFolders!(picked.replace(/[\\/]+$/, ""), owner) : null;
        }}
        onBusy={setBusy}
        onBack={() => setStep(0)}
        onDone={onClose}
      />
    ) : null;
  // Escape steps back from the confirmation to the list and from the list to the first step.
  const escape = () =>
    step === 4 && bringStage === "confirm"
      ? setBringStage("list")
      : step === 4 && bringStage === "list"
        ? setStep(0)
        : onClose();

  return (
    <ModalFrame
      key={step}
      titleId="create-channel-title"
      className="create-channel"
      onClose={onClose}
      onEscape={escape}
      busy={busy}
    >
      {step === 4
        ? bringInStep
        : step === 0
          ? ways
          : step === 1
            ? gallery
            : step === 3 && chosen
              ? channelsStep
              : several && multi.mode === "separate" && owner
                ? makingStep(owner)
                : details}
      <AlertLine text={error} />
    </ModalFrame>
  );
}
