// Escapers for every place a value from a request, a host or a settings file
// can land in an answer, and checkers for the header values the server builds.
#pragma once

#include <string>
#include <string_view>

namespace boost::json {
class value;
}

namespace zeb {

// Text between HTML tags: & < > " ' become character references.
std::string HtmlText(std::string_view text);
// An HTML attribute value in double or single quotes (same set as HtmlText;
// kept separate so every call site names its context).
std::string HtmlAttr(std::string_view text);
// An XML attribute value in double quotes, as a document writer writes it:
// & < > " become entity references, and tab, line feed and carriage return
// character references, so that a reader's attribute normalisation keeps
// them. AppendXmlAttr adds it to out.
std::string XmlAttr(std::string_view text);
void AppendXmlAttr(std::string& out, std::string_view text);
// A JSON string literal, quotes included; < > & U+2028 U+2029 are escaped as
// well, so the literal is safe inside a script block. Invalid UTF-8 bytes
// become U+FFFD.
std::string JsString(std::string_view text);
// A JSON text for a <script type="application/json"> block: serialized,
// then < > & U+2028 U+2029 written as \u escapes, so no value can end the
// block or start markup.
std::string JsonForScript(const boost::json::value& value);
// One URL component: everything but RFC 3986 unreserved characters is
// percent-encoded.
std::string UrlComponent(std::string_view text);

// True when value may go into a header the server writes: no control
// character (below 0x20 except tab, and 0x7F). Beast does not check.
bool IsSafeHeaderValue(std::string_view value);
// RFC 9110 token (cookie and header names).
bool IsHttpToken(std::string_view name);
// RFC 6265 cookie-octets (an unquoted cookie value; may be empty).
bool IsCookieValue(std::string_view value);

// True when text is well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(std::string_view text);

// Percent-encodes every byte outside the RFC 3986 characters (unreserved,
// reserved and an already well-formed %XX escape) so the result may be sent
// as a Location or logged. Control characters are encoded too.
std::string EncodeUriChars(std::string_view text);

}  // namespace zeb
