// Map-tile addresses and header reading as tables, the tile record, and the disk cache on a real
// folder: lookup, fallback, the first count and eviction by last use, and a write killed half way.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include "pictures/tile_addresses.h"
#include "pictures/tile_cache.h"
#include "pictures/tile_meta.h"
#include "support/child_process.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::pictures {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;
// Both the address builder and the recogniser take this host, so the literal addresses below have
// to spell it the same way.
constexpr std::string_view kHost = "tiles.example.org";
// As an expiry it stands for a tile that does not run out during a test. It is also the value a
// lifetime too large for 64 bits is held at.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Zoom z has 2^z columns and rows, counted from 0. Zoom 0 therefore has the single tile 0/0, and
// column 1 is already outside.
TEST(TileAddresses, BuiltAddressesAreTheOnlyOnesRecognised) {
  EXPECT_EQ(tile_url(kHost, 0, 0, 0).value(), "https://tiles.example.org/0/0/0.png");
  EXPECT_EQ(tile_url(kHost, 0, 1, 0).error(), "there is no tile 0/1/0");
  // 2^19 is 524288, so 524287 is the last column and row at zoom 19, and the next line's 524288 is
  // the first one refused.
  EXPECT_TRUE(tile_url(kHost, 19, 524287, 524287).has_value());
  EXPECT_EQ(tile_url(kHost, 19, 524288, 0).error(), "there is no tile 19/524288/0");
  // Column 0 and row 0 exist at any zoom, so this refusal can come from the zoom alone.
  EXPECT_EQ(tile_url(kHost, 20, 0, 0).error(), "zoom 20 is past the map's 19");
  EXPECT_TRUE(parse_tile_url(kHost, "https://tiles.example.org/3/5/7.png"));
  EXPECT_TRUE(parse_tile_url(kHost, *tile_url(kHost, 19, 524287, 1)));
  // Each address departs from a good one in one respect: a leading zero, the scheme, the case of
  // the extension, a query, column 4 where zoom 2 ends at 3, a letter where the host has a dot, a
  // zoom past 19, and an empty number. The host must be compared as plain text, since a pattern's
  // dot would accept the X.
  for (const char* bad : {"https://tiles.example.org/3/05/7.png", "http://tiles.example.org/3/5/7.png",
                          "https://tiles.example.org/3/5/7.PNG", "https://tiles.example.org/3/5/7.png?x",
                          "https://tiles.example.org/2/4/0.png", "https://tilesXexample.org/3/5/7.png",
                          "https://tiles.example.org/20/0/0.png", "https://tiles.example.org//5/7.png"})
    EXPECT_FALSE(parse_tile_url(kHost, bad)) << bad;
}

TEST(TileAddresses, PngCheckFreshnessWaitAndDatesAsTables) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  // The type is matched without regard to case, outer spaces or parameters. A 304 carries neither
  // type nor body and still passes.
  EXPECT_TRUE(check_png_response(200, "image/png; q=1", png));
  EXPECT_TRUE(check_png_response(200, " Image/PNG ", png));
  EXPECT_TRUE(check_png_response(304, std::nullopt, ""));
  // Three separate failures give the same words: a wrong type over good bytes, no type at all, and
  // a right type over 7 of the 8 signature bytes.
  for (auto [type, body] : {std::pair<std::optional<std::string_view>, std::string>{"image/jpeg", png},
                            {std::nullopt, png}, {"image/png", png.substr(0, 7)}})
    EXPECT_EQ(check_png_response(200, type, body).error(), "the map server did not send a PNG");

  // This is 14 Nov 2023 22:13:20 GMT in milliseconds. The dates in the two tables below are chosen
  // as distances from it.
  const std::int64_t now = 1'700'000'000'000;
  const std::string in_30_days = "Thu, 14 Dec 2023 22:13:20 GMT";  // now + 30 days
  // A max-age is in seconds and the answer in milliseconds, so 2592000 gives 2'592'000'000. Short,
  // negative or unreadable values end at the floor, and of two max-age values in one header the
  // last counts. The capitalised Max-Age does not win over Expires, a max-age in a second
  // cache-control header does not lift the answer off the floor, and the largest value stops at
  // kMax instead of wrapping when multiplied by 1000.
  struct Lifetime {
    HeaderList headers;
    std::int64_t ms;
  } lifetimes[] = {
      {{{"cache-control", "max-age=60"}}, kFreshnessFloorMs},
      {{{"cache-control", "public, max-age=2592000"}}, 2'592'000'000},
      {{{"cache-control", "max-age=100, max-age=900000"}}, 900'000'000},
      {{{"cache-control", "max-age=-1"}}, kFreshnessFloorMs},
      {{{"cache-control", "Max-Age=9999999"}, {"expires", in_30_days}}, 2'592'000'000},
      {{{"cache-control", "max-age = 5"}}, kFreshnessFloorMs},
      {{{"cache-control", "max-age=9223372036854775807"}}, kMax},
      {{}, kFreshnessFloorMs},
      {{{"expires", in_30_days}}, 2'592'000'000},
      {{{"expires", "Thu, 01 Jan 1970 00:00:00 GMT"}}, kFreshnessFloorMs},
      {{{"expires", "soon"}}, kFreshnessFloorMs},
      {{{"cache-control", "no-cache"}, {"cache-control", "max-age=2592000"}}, kFreshnessFloorMs},
  };
  for (const auto& c : lifetimes) EXPECT_EQ(tile_lifetime_ms(c.headers, now), c.ms) << c.headers.size();

  // Seconds become milliseconds, and a date becomes its distance from now: 22:14:50 less 22:13:20
  // is 90 s. Negative numbers and past dates give 0, while text that is neither gives no value, so
  // a caller can tell "no wait" from "nothing said". Header names match in either case and the
  // first header counts, hence 7'000.
  struct Wait {
    HeaderList headers;
    std::optional<std::int64_t> ms;
  } waits[] = {
      {{{"retry-after", "120"}}, 120'000},  {{{"retry-after", "  120 "}}, 120'000}, {{{"retry-after", "-5"}}, 0},
      {{{"retry-after", "Tue, 14 Nov 2023 22:14:50 GMT"}}, 90'000},  // now + 90 s
      {{{"retry-after", "Thu, 01 Jan 1970 00:00:00 GMT"}}, 0},      {{{"retry-after", "soon"}}, std::nullopt},
      {{{"retry-after", "1.5"}}, std::nullopt}, {{{"Retry-After", "7"}, {"retry-after", "9"}}, 7'000},
      {{}, std::nullopt},
  };
  for (const auto& c : waits) EXPECT_EQ(parse_retry_after(c.headers, now), c.ms);

  // A day from 1 to 31 is accepted even where the month is shorter, and the surplus rolls over: 31
  // Feb 2021 becomes 3 March. That day is not a Sunday, so the weekday need not agree with the
  // date. Month names are case sensitive, and years before 1970 are refused.
  struct Date {
    const char* text;
    std::optional<std::int64_t> ms;
  } dates[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784'111'777'000}, {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Sun, 31 Feb 2021 00:00:00 GMT", 1'614'729'600'000}, {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},      {"Sun, 06 Nov 1969 08:49:37 GMT", std::nullopt},
      {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},      {"Sun, 32 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:49:37 GMT", std::nullopt},      {"Sun, 06 Nov 1994 08:49 GMT", std::nullopt},
      {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
  };
  for (const auto& c : dates) EXPECT_EQ(parse_date_header(c.text), c.ms) << c.text;
}

TEST(TileMeta, ReadsItsWrittenFormObjectsWithoutValidatorsAndArraysOfFour) {
  // The tag holds quote marks to exercise escaping. The largest 64-bit number would not survive a
  // trip through a double, so the times have to be handled as integers.
  const Meta meta{"\"e\"", std::nullopt, -5, kMax};
  EXPECT_EQ(write_tile_meta_text(meta), R"({"etag":"\"e\"","last_modified":null,"expires_ms":-5,"used_ms":9223372036854775807})");
  EXPECT_EQ(read_tile_meta(write_tile_meta_text(meta)).value(), meta);
  // Keys may come in another order, unknown keys are skipped and trailing white space is allowed.
  // Absent validators read as no value, but both times are required.
  EXPECT_EQ(read_tile_meta(R"({"used_ms":2,"expires_ms":1,"x":[1]})" "\n ").value(), (Meta{std::nullopt, std::nullopt, 1, 2}));
  // The array form has no keys, so position decides: tag, last modified, expiry, last use.
  EXPECT_EQ(read_tile_meta(R"(["a",null,1,2])").value(), (Meta{"a", std::nullopt, 1, 2}));
  // Numbers with a fraction or an exponent are refused, even 1.7e12, which is whole. So are arrays
  // of three or five, a second value after the first, a repeated key, a time given as text, and a
  // bare number.
  for (const char* bad : {"", R"({"expires_ms":1})", R"({"expires_ms":1.7e12,"used_ms":1})", R"({"expires_ms":1.5,"used_ms":1})",
                          R"(["a",null,1])", R"(["a",null,1,2,3])", R"({"expires_ms":1,"used_ms":2} {})",
                          R"({"expires_ms":1,"used_ms":2,"used_ms":3})", R"({"expires_ms":"1","used_ms":2})", "42"})
    EXPECT_FALSE(read_tile_meta(bad).has_value()) << bad;
}

class TileCacheTest : public ::testing::Test {
 protected:
  // Files are written straight to disk, past store_tile, so the cache is not told of their bytes
  // and has to find them when it counts the folder.
  void put(std::uint32_t y, std::size_t bytes, std::int64_t used, std::int64_t expires = kMax) {
    auto [png, record] = tile_cache_paths(cache.dir, 1, 0, y);
    write_text(png, std::string(bytes, 'p'));
    write_text(record, write_tile_meta_text({std::nullopt, std::nullopt, expires, used}));
  }
  // Looks for the PNG alone. A record left behind without its PNG would still answer false.
  bool cached(std::uint32_t y) { return fs::exists(tile_cache_paths(cache.dir, 1, 0, y).first); }

  testing::ScratchFolder dir;
  // Declared after the folder because its path is built from it. With a cap of 10'000 bytes,
  // eviction aims for 9'000.
  TileCache cache{dir / "map-tiles", 10'000};
};

TEST_F(TileCacheTest, LookupServesFreshTilesWaitsOrMissesAndTheFallbackKeepsExpiry) {
  // Last used at 5 and expiring at 1'000. The lookups below move the current time across that
  // expiry.
  put(0, 10, 5, 1'000);
  EXPECT_TRUE(std::holds_alternative<TileMiss>(tile_cache_lookup(cache, 1, 0, 0, 1'000, 0, true)));  // expires == now
  auto hit = tile_cache_lookup(cache, 1, 0, 0, 999, 0, true);
  ASSERT_TRUE(std::holds_alternative<TileHit>(hit));
  // The hit has stored the lookup's time, 999, as the last use and left the expiry alone.
  EXPECT_EQ(read_cached_tile(cache, 1, 0, 0)->meta, (Meta{std::nullopt, std::nullopt, 1'000, 999}));
  // With 60'000 and false passed in, the tile that expired at 1'000 is still served at 50'000. The
  // next lookup, for a tile that is not on disk, gets a wait instead of a miss.
  EXPECT_TRUE(std::holds_alternative<TileHit>(tile_cache_lookup(cache, 1, 0, 0, 50'000, 60'000, false)));
  auto wait = tile_cache_lookup(cache, 1, 0, 1, 50'000, 60'000, false);
  ASSERT_TRUE(std::holds_alternative<TileWait>(wait));
  EXPECT_EQ(std::get<TileWait>(wait).message, kWaitMessage);
  // A PNG without a readable record is no tile.
  write_text(tile_cache_paths(cache.dir, 1, 0, 2).first, "p");
  // The record is valid JSON but lacks expires_ms, so it cannot be read.
  write_text(tile_cache_paths(cache.dir, 1, 0, 2).second, "{\"used_ms\":1}");
  EXPECT_FALSE(read_cached_tile(cache, 1, 0, 2).has_value());
  EXPECT_EQ(tile_cache_fallback(std::nullopt, cache, 1, 0, 2, 7, "the words").error(), "the words");
  auto before = read_cached_tile(cache, 1, 0, 0);
  // The fallback hands out the bytes read earlier and records 77 as the last use. The expiry stays
  // at 1'000, so an old tile does not start to count as fresh.
  EXPECT_EQ(tile_cache_fallback(before, cache, 1, 0, 0, 77, "x").value(), std::string(10, 'p'));
  EXPECT_EQ(read_cached_tile(cache, 1, 0, 0)->meta, (Meta{std::nullopt, std::nullopt, 1'000, 77}));
}

TEST_F(TileCacheTest, StoringPastTheCapEvictsByLastUseDownToNineTenthsButNeverTheNewTile) {
  // The first store of the run counts the folder and clears other runs' temporary files.
  const fs::path foreign = tile_cache_paths(cache.dir, 1, 0, 0).first.parent_path() / "7.png.999999999.3.tmp";
  // The name carries this process's id. Such a file may belong to a write still going on in
  // another thread, so the cleaning must spare it.
  const fs::path own = tile_cache_paths(cache.dir, 1, 0, 0).first.parent_path() /
                       ("7.png." + std::to_string(::getpid()) + ".5.tmp");
  write_text(foreign, "t");
  write_text(own, "t");
  put(0, 3'000, 300);   // oldest with a record
  // With a last use of 100 this is the least recently used of the three tiles that have a record.
  put(1, 3'000, 100);
  put(2, 2'000, 200);
  write_text(tile_cache_paths(cache.dir, 1, 0, 3).first, std::string(1'000, 'p'));  // no record: goes first
  // Stored with the oldest time of all, so only the protection keeps it.
  store_tile(cache, 1, 0, 9, std::string(1'500, 'n'), {std::nullopt, std::nullopt, kMax, 1});
  EXPECT_FALSE(fs::exists(foreign));
  EXPECT_TRUE(fs::exists(own));
  // Over 10,000: tile 3 (no record, age 0) and tile 1 (100) go, which reaches 9,000; 2 and 0 stay.
  EXPECT_FALSE(cached(3));
  // The PNGs come to 10'500 bytes. Without tile 3 they are 9'500, still over 9'000, so tile 1 goes
  // as well and leaves 6'500 plus the records.
  EXPECT_FALSE(cached(1));
  // Its last use of 1 would have put it next in line after tile 3.
  EXPECT_TRUE(cached(9));
  EXPECT_TRUE(cached(2));
  EXPECT_TRUE(cached(0));
  // Counted from the disk, records included, to show that the cache's own total did not drift
  // during the eviction.
  std::uint64_t on_disk = 0;
  for (const auto& e : fs::recursive_directory_iterator(cache.dir))
    if (e.path().extension() == ".png" || e.path().extension() == ".json") on_disk += e.file_size();
  EXPECT_EQ(cache_total(cache.dir), on_disk);
  EXPECT_LE(on_disk, 9'000u);
}

// A writer killed while it writes tiles leaves each tile whole, the old one or the new one.
TEST_F(TileCacheTest, AKilledWriteLeavesNoHalfTile) {
  // Both contents have the same length, so a mixture shows up only when the whole text is
  // compared. Each is also far over the cap of 10'000, so the tile survives its own store only
  // because a new tile is protected.
  const std::string old_png(200'000, 'o');
  const std::string new_png(200'000, 'n');
  // Stored before the writer starts, so the first read already finds a whole tile.
  store_tile(cache, 1, 0, 0, old_png, {std::nullopt, std::nullopt, kMax, 1});
  testing::ChildProcess writer([&] {
    // The loop has no end of its own; the kill below stops it. Even rounds write the new content
    // and odd ones the old, so every store changes the bytes.
    for (std::int64_t i = 0;; ++i)
      store_tile(cache, 1, 0, 0, i % 2 ? old_png : new_png, {std::nullopt, std::nullopt, kMax, i});
  });
  const auto png = tile_cache_paths(cache.dir, 1, 0, 0).first;
  // These reads race the writer on purpose. They can pass only if a finished file takes over the
  // name in one step, and is not filled in place.
  for (int round = 0; round < 20; ++round) {
    std::this_thread::yield();
    const std::string seen = read_text(png);
    EXPECT_TRUE(seen == old_png || seen == new_png) << seen.size();
  }
  writer.kill();
  // Waiting makes sure the writer is gone before the last look; until then it could still change
  // the files.
  writer.wait();
  const std::string last = read_text(png);
  EXPECT_TRUE(last == old_png || last == new_png) << last.size();
  // The record is a second file with its own write, so it too must be whole after the kill. Which
  // round it came from is not checked.
  EXPECT_TRUE(read_tile_meta(read_text(tile_cache_paths(cache.dir, 1, 0, 0).second)).has_value());
}

}  // namespace
}  // namespace tavlen::pictures
