/**
 * A running count of the person's key presses and pointer presses on the page, to tell whether they
 * did anything between two moments (the page's own focus moves are not counted). Counting starts at
 * the first call.
 */
let count = 0;
let listening = false;

export function personInputs(): number {
  if (!listening) {
    listening = true;
    const counted = () => void count++;
    document.addEventListener("keydown", counted, true);
    document.addEventListener("pointerdown", counted, true);
  }
  return count;
}

/**
 * Settles once the person has pressed no key and no pointer for `quietMs` on end, so that what opens
 * over the page (a modal offer) does not take keys typed for the note they are writing.
 */
export function personIdle(quietMs: number): Promise<void> {
  return new Promise((done) => {
    let seen = personInputs();
    const check = () => {
      const now = personInputs();
      if (now === seen) done();
      else {
        seen = now;
        setTimeout(check, quietMs);
      }
    };
    setTimeout(check, quietMs);
  });
}
