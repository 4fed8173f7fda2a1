/**
 * Swallows the click that ends a pointer drag. The browser fires that click, when it fires one,
 * before the next task; a drop elsewhere fires none, so the mark ends with the task and never
 * swallows the person's next click.
 */
export class ClickSwallow {
  private marked = false;

  /** At the drag's pointerup: the click it fires is swallowed. */
  dragEnded(): void {
    this.marked = true;
    setTimeout(() => (this.marked = false));
  }

  /** True, once, for the click that ended a drag; false for any other. */
  take(): boolean {
    const was = this.marked;
    this.marked = false;
    return was;
  }
}
