/**
 * Presence and voice on the channel's socket: which note this person is viewing, the teammates' in
 * return, and the voice frames heard or sent (the channel on screen only). Calls only the modules
 * below.
 */
import { presenceColour } from "./presence";
import type { VoiceFrame, VoiceHeader } from "./vaultSyncFrames";
import { SessionInbound } from "./sessionInbound";
import type { MemberPresence } from "./sessionTypes";

const PRESENCE_RECHECK_MS = 150;

export abstract class SessionPresence extends SessionInbound {
  setViewing(path: string | null, localId: string | null = null): void {
    this.viewing = { path, localId };
    this.announcePresence();
  }

  setPresenceName(name: string): void {
    if (this.presence) this.presence = { ...this.presence, name };
    this.announcePresence();
  }

  presenceIdentity(): { id: string; name: string } | null {
    return this.presence;
  }

  /** Pushes the local presence on the socket. */
  announcePresence(): void {
    const engine = this.engine;
    const me = this.presence;
    if (!engine || !me) return;
    const status = this.host.activityStatus?.() ?? "online";
    if (status === "invisible") return;
    const docId = this.viewedDocId();
    this.announcedDocId = docId;
    engine.setPresence({ docId, name: me.name, color: presenceColour(me.id), status });
  }

  private viewedDocId(): string | null {
    const { path, localId } = this.viewing;
    if (!path) return null;
    const mapped =
      this.registry.getMapping(path)?.docId ??
      this.registry.mappedNotes().find((n) => n.relPath.toLowerCase() === path.toLowerCase())?.docId;
    if (mapped) return localId && localId !== mapped ? mapped : mapped;
    if (!this.warnedUnmapped.has(path)) {
      this.warnedUnmapped.add(path);
      this.line(
        `[presence] no server doc_id for "${path}"; announcing nothing. Teammates won't see this note on their sidebar until the registry maps it.`,
      );
    }
    return null;
  }

  /** Tells the screen the registry's map changed and re-checks the announcement 150 ms later. */
  registryMapChanged(): void {
    if (this.onScreen) this.host.registryMapChanged?.();
    if (this.presenceTimer !== null) this.clearTimer(this.presenceTimer);
    this.presenceTimer = this.setTimer(() => {
      this.presenceTimer = null;
      if (this.viewedDocIdQuiet() !== this.announcedDocId) this.announcePresence();
    }, PRESENCE_RECHECK_MS);
  }

  private viewedDocIdQuiet(): string | null {
    const path = this.viewing.path;
    return path ? (this.registry.getMapping(path)?.docId ?? null) : null;
  }

  /** Sends one voice frame on the channel's socket; false when it is not open. */
  sendVoice(header: VoiceHeader, pcm: Uint8Array): boolean {
    return this.engine?.sendVoice(header, pcm) ?? false;
  }

  /** Voice is for the channel on screen only; a background channel ignores it. */
  protected handleVoice(frame: VoiceFrame): void {
    if (!this.onScreen) return;
    this.voiceHeard = true;
    this.host.onVoiceFrame?.({ header: frame.header as unknown as Record<string, unknown>, audio: frame.audio });
  }

  protected endVoice(): void {
    if (!this.voiceHeard) return;
    this.voiceHeard = false;
    this.host.voiceEnded?.();
  }

  protected handleVaultPresence(p: MemberPresence): void {
    if (p.userId === this.localUserId()) return;
    if (p.docId === null) this.vaultPresence.delete(p.userId);
    else this.vaultPresence.set(p.userId, p);
    this.host.onVaultPresence?.([...this.vaultPresence.values()]);
  }
}
