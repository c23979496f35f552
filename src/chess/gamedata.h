#pragma once
// The game data files' content: one game element per game, every ply as its
// update code, comments and variations in between.

#include <cstddef>
#include <string>
#include <vector>

#include "pgn/readproblem.h"

class TPGNGame;
class TVYRChessTree;
class TVYRChessTreeNode;

// The plies element(s) of a line, variations and comments included, in the
// input's encoding.
std::string PliesXml(TVYRChessTree& line);
// Appends one node's part: its update code, its comments, its variations.
void WritePly(TVYRChessTreeNode& node, std::string& text);
// The game's element, UTF-8, written as the movetext is read: the same bytes
// as PliesXml of the game's move tree, without building the tree (memory
// follows the variations open at a time, not the length of the game). Adds
// the number of plies with a move token (main line and variations) to *plies,
// and what could not be read or played to *problems, when given.
std::string GameDataXml(TPGNGame& game, std::size_t* plies = nullptr,
                        std::vector<TReadProblem>* problems = nullptr);
// The same, appended to out (the game data file being filled).
void AppendGameDataXml(std::string& out, TPGNGame& game, std::size_t* plies = nullptr,
                       std::vector<TReadProblem>* problems = nullptr);
