/*
 * Builds a synthetic vault in memory and writes it to disk as a separate step. One random stream,
 * started from the shape's seed, feeds every choice in turn: vocabulary, folders, tags, titles and
 * paths, link popularity, then the note texts. Adding, removing or moving a draw therefore changes
 * everything generated after it. Skewed rank tables make some words, folders, tags and link
 * targets far more common than others.
 */
#include "support/vault_generator.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <unordered_set>

namespace tavlen::bench {

namespace {

// xoshiro256** seeded through splitmix64: fast and the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) {
    for (auto& word : state_) {
      // The seed moves on before it is mixed, so the four words come from four different inputs
      // and a seed of 0 still gives a usable state.
      seed += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
  }
  std::uint64_t next() {
    std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }
  // A bound of 0 answers 0 without using up a draw, which leaves the stream where it was.
  std::size_t below(std::size_t n) { return n ? static_cast<std::size_t>(next() % n) : 0; }
  // The top 53 bits fill a double's precision, so the result lies in [0, 1) and never reaches 1.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  bool chance(double p) { return unit() < p; }

 private:
  // Valid for k from 1 to 63; a k of 0 would shift by the full 64 bits, which is undefined.
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t state_[4];
};

// Ranks drawn with probability proportional to 1 / (rank + 1)^s.
class Zipf {
 public:
  Zipf(std::size_t n, double s) : cdf_(n) {
    double sum = 0;
    // Running sums, divided by the total below so that the last entry is 1. With n = 3 and s = 1
    // the table becomes about 0.545, 0.818, 1; a draw of 0.6 lands on rank 1.
    for (std::size_t i = 0; i < n; ++i) cdf_[i] = (sum += 1.0 / std::pow(double(i + 1), s));
    for (double& v : cdf_) v /= sum;
  }
  std::size_t draw(Random& random) const {
    return static_cast<std::size_t>(
        std::lower_bound(cdf_.begin(), cdf_.end(), random.unit()) - cdf_.begin());
  }

 private:
  std::vector<double> cdf_;
};

const char* const kOnsets[] = {"b", "c", "d", "f", "g", "h", "j", "k", "l", "m", "n", "p",
                               "r", "s", "t", "v", "w", "st", "tr", "pl", "gr", "br", "ch", "sh"};
const char* const kVowels[] = {"a", "e", "i", "o", "u", "ai", "ea", "ou", "y"};
// The repeated empty entries leave a quarter of the syllables without a closing consonant.
const char* const kCodas[] = {"", "", "", "n", "r", "s", "t", "l", "nd", "rk", "st", "m"};
// A few words with letters outside ASCII, so folding and full-text paths see them.
const char* const kAccented[] = {"café", "naïve", "Ärger", "über", "façade", "smörgås",
                                 "crème", "jalapeño", "Zürich", "résumé"};

std::string make_word(Random& random) {
  std::string word;
  std::size_t syllables = 1 + random.below(3);
  for (std::size_t i = 0; i < syllables; ++i) {
    word += kOnsets[random.below(std::size(kOnsets))];
    word += kVowels[random.below(std::size(kVowels))];
    word += kCodas[random.below(std::size(kCodas))];
  }
  return word;
}

std::string capitalised(std::string word) {
  // Changes ASCII letters only; a word that starts with a multi-byte UTF-8 letter keeps its first
  // byte intact.
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
  return word;
}

std::vector<std::string> make_vocabulary(Random& random, std::size_t size) {
  std::vector<std::string> words;
  std::unordered_set<std::string> seen;
  // These 20 words come first, so they take the most frequent ranks in body text, and titles can
  // skip them by starting at index 20.
  for (const char* w : {"the", "of", "and", "to", "a", "in", "is", "it", "that", "for", "on",
                        "with", "as", "was", "at", "by", "this", "from", "or", "be"}) {
    words.emplace_back(w);
    seen.insert(w);
  }
  while (words.size() < size) {
    std::string word = make_word(random);
    // Tried when the list reaches 997 words, 1994 and so on. An accented word already taken leaves
    // the made-up one in place.
    if (words.size() % 997 == 0) {
      std::string accented = kAccented[random.below(std::size(kAccented))];
      if (!seen.contains(accented)) word = std::move(accented);
    }
    // A duplicate adds nothing and the loop draws again, so the size counts distinct words.
    if (seen.insert(word).second) words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

std::vector<GeneratedNote> generate_vault(const VaultShape& shape) {
  Random random(shape.seed);
  std::vector<std::string> vocabulary = make_vocabulary(random, std::max<std::size_t>(shape.vocabulary, 100));
  Zipf word_rank(vocabulary.size(), 1.07);

  // Folders: a few top folders, each with sub-folders, some with a third level.
  std::vector<std::string> folders = {""};
  for (std::size_t t = 0; t < shape.top_folders; ++t) {
    std::string top = capitalised(make_word(random)) + " " + capitalised(make_word(random));
    folders.push_back(top);
    std::size_t subs = 2 + random.below(6);
    for (std::size_t s = 0; s < subs; ++s) {
      std::string sub = top + "/" + capitalised(make_word(random));
      folders.push_back(sub);
      if (random.chance(0.3)) folders.push_back(sub + "/" + std::to_string(2020 + random.below(7)));
    }
  }
  Zipf folder_rank(folders.size(), 0.6);

  std::vector<std::string> tags;
  for (std::size_t i = 0; i < shape.tag_pool; ++i) {
    std::string tag = make_word(random);
    if (i % 7 == 0) tag = "area/" + tag;
    // Runs after the prefix is added, so tag 0 becomes "Area/..." while tag 31 gets a plain
    // capital.
    if (i % 31 == 0) tag = capitalised(tag);
    tags.push_back(tag);
  }
  Zipf tag_rank(tags.size(), 1.0);

  // Titles and paths first, so links can name any note.
  std::vector<GeneratedNote> notes(shape.notes);
  std::unordered_set<std::string> used_paths;
  for (std::size_t i = 0; i < shape.notes; ++i) {
    std::size_t words = 1 + random.below(4);
    std::string title;
    for (std::size_t w = 0; w < words; ++w) {
      if (w) title += ' ';
      title += capitalised(vocabulary[20 + random.below(vocabulary.size() - 20)]);
    }
    std::string folder = folders[folder_rank.draw(random)];
    // A root note gets no leading slash: that would make the path absolute, and joining it to the
    // vault's root would drop the root.
    std::string path = (folder.empty() ? "" : folder + "/") + title + ".md";
    // The note's index makes a repeated path unique, since vocabulary words hold no digits: a
    // second "Stone.md" at i = 57 becomes "Stone 57.md". Equal titles in different folders are
    // kept.
    if (!used_paths.insert(path).second) {
      title += " " + std::to_string(i);
      path = (folder.empty() ? "" : folder + "/") + title + ".md";
      used_paths.insert(path);
    }
    notes[i].path = std::move(path);
    notes[i].title = std::move(title);
  }
  Zipf popularity(shape.notes, 0.8);
  // Popular notes are spread over the vault rather than being the first ones written.
  std::vector<std::size_t> by_popularity(shape.notes);
  for (std::size_t i = 0; i < shape.notes; ++i) by_popularity[i] = i;
  // A Fisher-Yates shuffle: each position swaps with one at or below it, so every note keeps
  // exactly one popularity rank.
  for (std::size_t i = shape.notes; i > 1; --i) std::swap(by_popularity[i - 1], by_popularity[random.below(i)]);

  auto link_to = [&](std::size_t self) {
    std::string target;
    if (random.chance(shape.broken_link_share)) {
      target = capitalised(make_word(random)) + " " + make_word(random);
    } else {
      std::size_t other = by_popularity[popularity.draw(random)];
      // A note that draws itself links to the next one instead, wrapping at the end; in a vault of
      // one note it still links to itself.
      if (other == self) other = (other + 1) % shape.notes;
      const GeneratedNote& note = notes[other];
      // Cuts the three characters of ".md" for a link by path; the other links use the bare title.
      target = random.chance(0.15) ? note.path.substr(0, note.path.size() - 3) : note.title;
    }
    // The heading goes before the alias, giving "[[Title#Heading|alias]]".
    if (random.chance(0.1)) target += "#" + capitalised(vocabulary[random.below(200)]);
    if (random.chance(0.15)) target += "|" + vocabulary[random.below(500)];
    return "[[" + target + "]]";
  };

  for (std::size_t i = 0; i < shape.notes; ++i) {
    GeneratedNote& note = notes[i];
    std::string text;
    if (random.chance(shape.frontmatter_share)) {
      text += "---\n";
      if (random.chance(0.5)) text += "title: " + note.title + "\n";
      std::size_t tag_count = random.below(4);
      // The count runs from 0 to 3, and 0 leaves the tags line out rather than writing an empty
      // list.
      if (tag_count) {
        text += "tags: [";
        for (std::size_t t = 0; t < tag_count; ++t) text += (t ? ", " : "") + tags[tag_rank.draw(random)];
        text += "]\n";
      }
      // Months run from 01 to 09 and days from 10 to 19, so each date exists, as in 2023-04-17.
      text += "created: 20" + std::to_string(20 + random.below(7)) + "-0" +
              std::to_string(1 + random.below(9)) + "-1" + std::to_string(random.below(10)) + "\n";
      if (random.chance(0.4)) text += "status: " + std::string(random.chance(0.5) ? "draft" : "done") + "\n";
      if (random.chance(0.2)) text += "rating: " + std::to_string(random.below(6)) + "\n";
      // Quoted because YAML would read a bare "[[" as nested lists. This link comes on top of the
      // body's own link count.
      if (random.chance(0.15)) text += "up: \"" + link_to(i) + "\"\n";
      text += "---\n\n";
    }
    if (random.chance(0.6)) text += "# " + note.title + "\n\n";

    std::size_t words = shape.mean_words / 4 + random.below(shape.mean_words * 2);
    // A mean of 6 draws 0 to 12 links, each count equally likely.
    std::size_t links = random.below(shape.mean_links * 2 + 1);
    std::size_t paragraph = 0;
    for (std::size_t w = 0; w < words; ++w) {
      if (w && random.chance(0.015)) {
        text += "\n\n";
        if (random.chance(0.3)) text += "## " + capitalised(vocabulary[random.below(300)]) + "\n\n";
        paragraph = 0;
      } else if (paragraph++) {
        text += ' ';
      }
      text += vocabulary[word_rank.draw(random)];
      // Links left over words left spreads the links evenly and still places them all: 2 links
      // with 4 words to go gives one half, and the odds reach 1 once the two are equal. If links
      // outnumber words, each word gets one and the rest are dropped.
      if (links && random.chance(double(links) / double(words - w))) {
        text += ' ' + link_to(i);
        --links;
      }
      if (random.chance(0.004)) text += " #" + tags[tag_rank.draw(random)];
      if (random.chance(0.002)) text += " ![[image-" + std::to_string(random.below(1000)) + ".png]]";
      if (random.chance(0.002)) text += "\n\n```\ncode " + vocabulary[random.below(100)] + "\n```\n\n";
    }
    // Drawn after every random choice, so the rest of the vault is the same with or without it.
    if (i > 0 && i <= shape.hub_backlinks) {
      // Uses the path because a title may belong to several notes.
      text += "\n[[" + notes[0].path.substr(0, notes[0].path.size() - 3) + "]]";
    }
    text += "\n";
    note.text = std::move(text);
  }
  return notes;
}

void write_vault(const std::filesystem::path& root, const std::vector<GeneratedNote>& notes) {
  for (const GeneratedNote& note : notes) {
    std::filesystem::path file = root / note.path;
    std::filesystem::create_directories(file.parent_path());
    // Binary mode keeps the generated bytes as they are. An existing file of that name is
    // replaced, while other files below the root stay.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << note.text;
    if (!out) throw std::runtime_error("could not write " + file.string());
  }
}

}  // namespace tavlen::bench
