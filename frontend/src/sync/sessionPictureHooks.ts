/**
 * Where the session hands over to the pictures sync: a pass when pictures or the organisation's file
 * types change, and the pictures a folder holds for its retirement. Calls only the modules below.
 */
import { SessionDeleteJudgement } from "./sessionDeleteJudgement";

export abstract class SessionPictureHooks extends SessionDeleteJudgement {
  async agreedPictureIdsUnder(folder: string): Promise<string[]> {
    return (await this.pictures?.agreedIdsUnder?.(folder)) ?? [];
  }
  async folderRetireAllowed(folder: string): Promise<boolean> {
    return (await this.pictures?.onlyAgreedUnder?.(folder)) ?? false;
  }
  /** The organisation's list of file types changed: what is a note or a file is read again. */
  fileTypesChanged(): void {
    if (!this.owns()) return;
    this.line("[sync] the organisation's list of file types changed; rescanning");
    this.handleRegistryChanged("file-types");
    this.pictures?.reconcile();
    this.host.onRegistryChanged?.();
  }
  handlePicturesChanged(): void {
    if (this.enabled) this.pictures?.reconcile();
  }
}
