/**
 * A read-only face of a map that is changed in place. A change answers a new face over the same
 * map, so that the store's subscribers see a new value while nothing is copied: a change of one
 * entry of 50,000 costs one entry. An older face shows the later changes too, so a view compares
 * faces by identity only to know that something changed, and reads what changed from the patch
 * (`FacePatch`) the store keeps beside the face.
 */
export class MapFace<K, V> implements ReadonlyMap<K, V> {
  private constructor(private readonly held: Map<K, V>) {}

  /** A face over a map of its own, holding `entries`. */
  static of<K, V>(entries: Iterable<readonly [K, V]> = []): MapFace<K, V> {
    return new MapFace(new Map(entries));
  }

  /** `map` when it is a face, else a face over a copy of it (a map set in the store from outside). */
  static over<K, V>(map: ReadonlyMap<K, V>): MapFace<K, V> {
    return map instanceof MapFace ? (map as MapFace<K, V>) : MapFace.of(map);
  }

  /** Sets each entry of `changes` (null removes it) in the map; answers the map's new face. */
  changed(changes: Iterable<readonly [K, V | null]>): MapFace<K, V> {
    for (const [key, value] of changes) {
      if (value === null) this.held.delete(key);
      else this.held.set(key, value);
    }
    return new MapFace(this.held);
  }

  get size(): number {
    return this.held.size;
  }
  get(key: K): V | undefined {
    return this.held.get(key);
  }
  has(key: K): boolean {
    return this.held.has(key);
  }
  forEach(fn: (value: V, key: K, map: ReadonlyMap<K, V>) => void): void {
    this.held.forEach((value, key) => fn(value, key, this));
  }
  entries(): MapIterator<[K, V]> {
    return this.held.entries();
  }
  keys(): MapIterator<K> {
    return this.held.keys();
  }
  values(): MapIterator<V> {
    return this.held.values();
  }
  [Symbol.iterator](): MapIterator<[K, V]> {
    return this.held.entries();
  }
}

/** A change of a face: the face it was made on, the one it made, and the keys it changed. */
export interface FacePatch<K, V> {
  before: ReadonlyMap<K, V>;
  after: ReadonlyMap<K, V>;
  keys: readonly K[];
}
