/*
 * Answers "/" and "/index.html" with one fixed document and its content security policy, and any
 * other path with nothing; the views in the answer point at string constants, so they stay valid
 * for the whole run.
 */
#include "shell/assets.h"

namespace tavlen::shell {

namespace {

constexpr std::string_view kEmptyPage =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Tavlen</title></head>"
    "<body></body></html>\n";

constexpr std::string_view kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "connect-src 'self'; frame-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

}  // namespace

std::optional<PageAsset> find_page_asset(std::string_view path) {
  if (path == "/" || path == "/index.html") {
    return PageAsset{"text/html; charset=utf-8", kEmptyPage, kPagePolicy};
  }
  return std::nullopt;
}

}  // namespace tavlen::shell
