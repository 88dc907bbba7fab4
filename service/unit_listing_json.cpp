/*
 * Writes a listing as JSON text by appending to one string, in the listing's order. A listing that
 * was not taken becomes an error object and returns early. Otherwise each unit's own facts are
 * joined by address with what `shown` holds for it.
 */
#include "unit_listing_json.h"

#include "device/unit_address.h"
#include "json_text.h"

const char kUnitsNotListed[] = "the HID devices of this machine cannot be listed";

std::string unit_listing_json(const UnitListing& listing, const std::vector<UnitShown>& shown)
{
    std::string json;
    if (!listing.listed) {
        json = "{\"error\":";
        append_json_string(json, kUnitsNotListed, sizeof kUnitsNotListed - 1);
        json += "}";
        return json;
    }
    json = "{\"units\":[";
    bool first = true;
    for (const UnitFacts& unit : listing.units) {
        // The separator goes before each unit, so no comma trails the last; with no units the
        // result is {"units":[]}.
        json += first ? "\n" : ",\n";
        first = false;
        json += "{\"address\":";
        if (unit.address >= 0) {
            char address[kAddressTextSize];
            format_address(unit.address, address);
            append_json_string(json, address, std::char_traits<char>::length(address));
        } else {
            json += "null";
        }
        json += ",\"path\":";
        append_json_string(json, unit.path);
        json += ",\"opens_for_writing\":";
        json += unit.opens_for_writing ? "true" : "false";
        json += ",\"why_not\":";
        if (unit.opens_for_writing)
            json += "null";
        else
            append_json_string(json, unit.why_not);
        json += ",\"takes_reset\":";
        json += unit.takes_reset ? "true" : "false";
        json += ",\"takes_output\":";
        json += unit.takes_output ? "true" : "false";
        json += ",\"reached\":";
        json += unit.reached ? "true" : "false";
        const UnitShown* now = nullptr;
        // A unit that is not reached gets no match, so its signal and scene are null even when
        // `shown` has its address. If an address occurs twice, the later entry wins.
        for (const UnitShown& candidate : shown)
            if (unit.reached && candidate.unit == unit.address) now = &candidate;
        json += ",\"signal\":";
        // An empty signal name is written as null, while the scene of the same entry is still
        // shown.
        if (now != nullptr && !now->signal.empty())
            append_json_string(json, now->signal);
        else
            json += "null";
        json += ",\"scene\":";
        if (now != nullptr)
            append_json_string(json, now->scene);
        else
            json += "null";
        json += "}";
    }
    json += "]}";
    return json;
}
