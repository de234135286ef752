#pragma once

#include "ClaimStrategy.h"

#include <memory>

class ClaimJournal;

/** Wraps a claim strategy so that every slice it claims is recorded in the journal first. */
std::unique_ptr<ClaimStrategy> journalled(std::unique_ptr<ClaimStrategy> claim,
                                          ClaimJournal& journal);
