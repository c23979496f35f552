// What a visitor of a published games folder would find wrong: the games its
// catalogue names that are not in the game data file the catalogue names for
// them. Read straight from the folder, in that order (catalogue, then files).
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

inline std::string ReadOrEmpty(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "no catalogue", or one entry per game missing from its file.
inline std::vector<std::string> MissingGames(const std::filesystem::path& games) {
  const std::string catalogue = ReadOrEmpty(games / "headers.xml");
  if (catalogue.empty()) return {"no catalogue"};
  const std::string figure = "gamesperfile=\"";
  const auto at = catalogue.find(figure);
  if (at == std::string::npos) return {"a catalogue without its figure"};
  const int perFile = std::stoi(catalogue.substr(at + figure.size()));
  std::vector<std::string> missing;
  std::map<int, std::string> files;
  const std::string head = "<game id=\"";
  for (auto game = catalogue.find(head); game != std::string::npos;
       game = catalogue.find(head, game + 1)) {
    const int id = std::stoi(catalogue.substr(game + head.size()));
    const int index = (id - 1) / perFile;
    if (files.count(index) == 0)
      files[index] = ReadOrEmpty(games / ("gamedata" + std::to_string(index) + ".xml"));
    if (files[index].find(head + std::to_string(id) + "\">") == std::string::npos)
      missing.push_back("game " + std::to_string(id) + " missing from gamedata" +
                        std::to_string(index) + ".xml");
  }
  return missing;
}
