// Converting a Beast request head into the server's own request head. Only
// the few files that already include Beast include this one.
#pragma once

#include <boost/beast/http.hpp>

#include "uEwBindStrings.h"

namespace zeb {

template <class Fields>
void HeadFromBeast(const boost::beast::http::request_header<Fields>& header, TRequestHead& out) {
  out.method = std::string(header.method_string());
  out.target = std::string(header.target());
  out.headers.clear();
  for (const auto& field : header)
    out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
}

}  // namespace zeb
