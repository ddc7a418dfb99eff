/*
 * Turns the JSON bodies and path numbers of requests into checked values, and a registration into
 * the fixed-size record the component uses. ReadObject runs the parser over the body and collects
 * its members in a FlatObject; OnlyKnown then turns away unexpected names, and Number and Text
 * take out one field each. The functions return false with a FieldError naming the first problem
 * found, and write their result only once the checks have passed. EndpointOf goes the other way,
 * reading back the address and port that ParseRegistration packed into the host bytes.
 */
#include "service/Registration.h"

#include <boost/asio/ip/address.hpp>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cstring>
#include <map>
#include <optional>

#include "GbkText.h"

namespace serverlist::service {

namespace {

// One scalar value of a flat JSON object.
struct Value {
  // The kind outlives parsing so that Number can word its refusal: a negative or too large number
  // gets the range, a fraction is told to be whole. null and booleans stay kOther, which neither
  // Number nor Text accepts, so a null member is an error and not the same as an absent one.
  enum class Kind { kString, kUnsigned, kNegative, kFraction, kOther } kind = Kind::kOther;
  std::string text;     // kString
  uint64_t number = 0;  // kUnsigned
};

// Reads a JSON object whose values are all scalars, remembering which member was being
// read when the text turned out not to be JSON (a string that is not UTF-8, say), so that
// the error can name that member.
class FlatObject final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::map<std::string, Value> members;
  FieldError error;

  bool null() override { return Scalar(Value{}); }
  bool boolean(bool) override { return Scalar(Value{}); }
  // The parser reports integers without a minus sign through number_unsigned, so only negative
  // ones come here. Their value is not kept, since no field takes one.
  bool number_integer(number_integer_t) override { return Scalar({Value::Kind::kNegative, {}, 0}); }
  bool number_unsigned(number_unsigned_t value) override {
    return Scalar({Value::Kind::kUnsigned, {}, value});
  }
  // Besides 1.5 and 1e3, integers too large for 64 bits arrive here, such as 18446744073709551616;
  // they are refused as fractions are.
  bool number_float(number_float_t, const string_t&) override {
    return Scalar({Value::Kind::kFraction, {}, 0});
  }
  bool string(string_t& text) override {
    return Scalar({Value::Kind::kString, std::move(text), 0});
  }
  bool binary(binary_t&) override { return Scalar(Value{}); }
  bool start_object(std::size_t) override {
    // Only the outermost object passes; one nested in it finds depth_ at 1 and is refused under
    // the member that holds it.
    if (depth_++ == 0) return true;
    return Fail(key_, "must be a number or a text, not an object");
  }
  bool key(string_t& name) override {
    key_ = std::move(name);
    inValue_ = true;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    return Fail(depth_ == 0 ? std::string("body") : key_,
                depth_ == 0 ? "must be a JSON object" : "must be a number or a text, not a list");
  }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    if (!error.field.empty()) return false;
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 5: syntax error ..."
    size_t colon = what.find(": ");
    std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
    // A bad byte inside a value is blamed on its member. In a member's name it is blamed on the
    // body, because inValue_ is still false from the value before.
    if (inValue_ && reason.find("UTF-8") != std::string::npos) {
      return Fail(key_, "is not UTF-8 text");
    }
    return Fail("body", "is not JSON: " + reason);
  }

 private:
  bool Scalar(Value value) {
    if (depth_ == 0) return Fail("body", "must be a JSON object");
    inValue_ = false;
    // emplace keeps the first value and reports the repeat, so a body such as {"port":1,"port":2}
    // is refused instead of one of the two being picked.
    if (!members.emplace(key_, std::move(value)).second) return Fail(key_, "is given twice");
    return true;
  }
  // Returning false makes the parser stop at once; the first error is kept.
  bool Fail(const std::string& field, const std::string& message) {
    if (error.field.empty()) error = {field, message};
    return false;
  }

  int depth_ = 0;
  std::string key_;
  bool inValue_ = false;  // a key was read and its value not yet
};

bool ReadObject(std::string_view body, FlatObject& object, FieldError& error) {
  bool parsed = nlohmann::json::sax_parse(body.begin(), body.end(), &object);
  // The fallback message serves an error recorded under an empty member name, as in {"":1,"":2},
  // since an empty field otherwise means no error.
  if (!parsed || !object.error.field.empty()) {
    error = object.error.field.empty() ? FieldError{"body", "is not a JSON object"} : object.error;
    return false;
  }
  return true;
}

// The member as a whole number from 0 to maximum; absent gives fallback, or an error
// when there is none.
bool Number(const FlatObject& object, const char* field, uint64_t maximum,
            std::optional<uint64_t> fallback, uint64_t& number, FieldError& error) {
  auto found = object.members.find(field);
  if (found == object.members.end()) {
    if (fallback) {
      number = *fallback;
      return true;
    }
    error = {field, "is required"};
    return false;
  }
  const Value& value = found->second;
  if (value.kind == Value::Kind::kUnsigned && value.number <= maximum) {
    number = value.number;
    return true;
  }
  if (value.kind == Value::Kind::kString || value.kind == Value::Kind::kOther) {
    error = {field, "must be a number"};
  } else if (value.kind == Value::Kind::kFraction) {
    error = {field, "must be a whole number from 0 to " + std::to_string(maximum)};
  } else {
    error = {field, "must be from 0 to " + std::to_string(maximum)};
  }
  return false;
}

bool Text(const FlatObject& object, const char* field, std::string& text, FieldError& error) {
  auto found = object.members.find(field);
  if (found == object.members.end()) {
    error = {field, "is required"};
    return false;
  }
  if (found->second.kind != Value::Kind::kString) {
    error = {field, "must be a text"};
    return false;
  }
  text = found->second.text;
  return true;
}

bool OnlyKnown(const FlatObject& object, std::initializer_list<const char*> known,
               FieldError& error) {
  // The members are sorted by name, so of several unknown ones the first in that order is
  // reported, not the first in the body.
  for (const auto& [name, value] : object.members) {
    bool listed = false;
    for (const char* k : known) listed = listed || name == k;
    if (!listed) {
      error = {name, "is not a field of this request (fields: " + [&] {
                 std::string names;
                 for (const char* k : known) names += (names.empty() ? "" : ", ") + std::string(k);
                 return names;
               }() + ")"};
      return false;
    }
  }
  return true;
}

}  // namespace

// The digits test is what refuses "12a", of which from_chars would read 12 and succeed. Twenty
// digits are as many as a 64-bit number can have; a 20-digit text that still overflows fails
// through parsed.ec and gets the range message, as "70000" does. Leading zeros are accepted: "007"
// is 7.
bool ParseIdentity(std::string_view text, const char* field, uint16_t& id, FieldError& error) {
  uint64_t value = 0;
  const bool digits =
      !text.empty() && text.size() <= 20 && text.find_first_not_of("0123456789") == text.npos;
  auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (!digits || parsed.ec != std::errc() || value > 65535) {
    error = {field, digits ? "must be from 0 to 65535" : "must be a number from 0 to 65535"};
    return false;
  }
  id = static_cast<uint16_t>(value);
  return true;
}

bool ParseRegistration(std::string_view body, uint16_t kindId, uint16_t serverId,
                       tagGameServer& record, FieldError& error) {
  FlatObject object;
  if (!ReadObject(body, object, error)) return false;
  // Checked before the fields are read, so that a misspelled optional field, "onlinecount" say, is
  // reported instead of quietly leaving the count at 0.
  if (!OnlyKnown(object, {"stationId", "serverName", "onlineCount", "address", "port"}, error)) {
    return false;
  }
  uint64_t station = 0, online = 0, port = 0;
  std::string name, address;
  if (!Number(object, "stationId", 65535, 0, station, error) ||
      !Number(object, "onlineCount", 4294967295u, 0, online, error) ||
      !Text(object, "serverName", name, error) || !Text(object, "address", address, error) ||
      !Number(object, "port", 65535, std::nullopt, port, error)) {
    return false;
  }
  std::string gbk;
  if (name.empty()) {
    error = {"serverName", "must not be empty"};
    return false;
  }
  if (name.find('\0') != std::string::npos) {
    error = {"serverName", "must not hold a NUL character"};
    return false;
  }
  if (!corvath::Utf8ToGbk(name, gbk)) {
    error = {"serverName", "holds a character that GBK, the component's text, cannot hold"};
    return false;
  }
  // The limit counts GBK bytes, not characters, and keeps one byte free for the terminating NUL.
  if (gbk.size() >= sizeof record.ServerName) {
    error = {"serverName", "is " + std::to_string(gbk.size()) + " bytes in GBK; it holds at most " +
                               std::to_string(sizeof record.ServerName - 1)};
    return false;
  }
  boost::system::error_code bad;
  boost::asio::ip::address ip = boost::asio::ip::make_address(address, bad);
  // make_address accepts a zone, as in fe80::1%eth0, but the 16 bytes stored have no room for it.
  if (bad || address.find('%') != std::string::npos) {
    error = {"address", "must be an IPv4 or IPv6 address (no host name, no zone)"};
    return false;
  }
  if (ip.is_unspecified() || ip.is_multicast()) {
    error = {"address", "must be an address clients can reach, not " + ip.to_string()};
    return false;
  }
  if (port == 0) {
    error = {"port", "must be from 1 to 65535"};
    return false;
  }
  boost::asio::ip::address_v6::bytes_type bytes =
      ip.is_v4()
          ? boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, ip.to_v4()).to_bytes()
          : ip.to_v6().to_bytes();

  // Nothing can fail from here on, so a refused request leaves the caller's record as it was. The
  // zero fill also terminates the name copied below.
  record = tagGameServer{};
  record.KindID = kindId;
  record.ServerID = serverId;
  record.StationID = static_cast<uint16_t>(station);
  record.OnlineCount = static_cast<uint32_t>(online);
  std::memcpy(record.ServerName, gbk.data(), gbk.size());
  static_assert(sizeof record.HostData2 == sizeof bytes, "an IPv6 address fills HostData2");
  std::memcpy(record.HostData2, bytes.data(), bytes.size());
  // High byte first, whatever the machine's byte order: 8080 is stored as 0x1F, 0x90. EndpointOf
  // relies on this order.
  record.HostData1[0] = static_cast<uint8_t>(port >> 8);
  record.HostData1[1] = static_cast<uint8_t>(port & 0xFF);
  record.HostData3[0] = kEndpointMark;
  return true;
}

bool ParseOnlineCount(std::string_view body, uint32_t& count, FieldError& error) {
  FlatObject object;
  uint64_t online = 0;
  // Unlike in a registration, the count has no fallback here: a body of {} is refused.
  if (!ReadObject(body, object, error) || !OnlyKnown(object, {"onlineCount"}, error) ||
      !Number(object, "onlineCount", 4294967295u, std::nullopt, online, error)) {
    return false;
  }
  count = static_cast<uint32_t>(online);
  return true;
}

bool EndpointOf(const tagGameServer& record, std::string& address, uint16_t& port) {
  // Without the mark the host bytes were not laid out by ParseRegistration, so they are not read
  // as an endpoint, and address and port stay untouched.
  if (record.HostData3[0] != kEndpointMark) return false;
  boost::asio::ip::address_v6::bytes_type bytes;
  std::memcpy(bytes.data(), record.HostData2, bytes.size());
  boost::asio::ip::address_v6 ip(bytes);
  address = ip.is_v4_mapped()
                ? boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, ip).to_string()
                : ip.to_string();
  port = static_cast<uint16_t>((record.HostData1[0] << 8) | record.HostData1[1]);
  return true;
}

}  // namespace serverlist::service
