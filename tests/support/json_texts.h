#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace stillmoor::testing {

// `shape` with every text replaced by `fill(path)`, the path naming where it stands
// ("/blocks/Work/web/0"), and every empty list given one such text. With the path itself as the
// fill, every member of the document holds a value no other member holds.
inline nlohmann::ordered_json withEveryText(const nlohmann::ordered_json& shape,
                                            const std::function<std::string(const std::string&)>& fill,
                                            const std::string& path = "") {
    using Json = nlohmann::ordered_json;
    if (shape.is_string()) return fill(path);
    if (shape.is_object()) {
        Json object = Json::object();
        for (const auto& [key, value] : shape.items()) object[key] = withEveryText(value, fill, path + "/" + key);
        return object;
    }
    if (!shape.is_array()) return shape;
    if (shape.empty()) return Json::array({fill(path + "/0")});
    Json list = Json::array();
    for (std::size_t i = 0; i < shape.size(); ++i) {
        list.push_back(withEveryText(shape[i], fill, path + "/" + std::to_string(i)));
    }
    return list;
}

}  // namespace stillmoor::testing
