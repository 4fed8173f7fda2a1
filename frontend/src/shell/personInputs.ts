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
