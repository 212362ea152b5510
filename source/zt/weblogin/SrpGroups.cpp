/*
 * Keeps the moduli and their generator as base64 text and decodes them into byte strings on first
 * use. FindSrpGroup gives out pointers into that one table, so callers neither free them nor copy
 * the groups, and the pointers stay valid until static objects are destroyed at exit.
 */
#include "SrpGroups.h"

#include <array>

#include "LoginEncoding.h"

namespace zt::curlutils
{

namespace
{

// Group 0 is the 1024-bit group of the SRP standard for TLS; groups 1 to 4 are 1024-bit safe
// primes with generator 2, made once and kept as the servers know them.
constexpr std::array<const char*, kSrpGroupCount> kModuli = {
    "7q8Kua2zjdacM/gK+o/F6GByYYd1/"
    "zwLnqIxTJwlZXbWdN90luqB0zg7SBPWksbg4NXY4lC5i+SOSVwdYIna0V3H17RhVNa2zo70rWmxXUmCVZ"
    "spe88YhcUp9WZmDlfsaO28PAVybMAv1Mv0l26qmv1ROP6DdkNbn8YdL8DrBuM=",
    "qFXlmiatcD4JJ4O879Y5tkV3MwTeb6pnRIz3tPasGg9iAOTw1fnJ3DncVWwQnG99+eWfPKA3qwXv84VD+sxiy9YEkl3HdUgWJgZ9+"
    "rTYPJRNFb"
    "3I8apw9EUOhX3J/jghB6wC3kXlR86jqguRqs2zHL3l9jc9Lt6r7mbrweeknW8=",
    "x/L3bAMZT3UPwy9zfQRSvgigY95znfhZJ/fhbkPttxB6wMiNtMZ+21aLtx06N9Z8QP8OJ8nqiSeZOUhyQUk+MHhg2k/"
    "Kfn4k+h5YPYSDWXEEWR"
    "pFqoVXkkoYxPhq5ZrHRtgp4YBYUlM+fP4vDC6zrwhbJrZJYnyhQpv4remlQLc=",
    "uX06Tv9CSampz3Rq9czohPvwCa3apvPyp5XOoKPTZB3PyWyaIANZ7Z8slCRf5ySw0OrIK2IuEtPhaRyV3fDYK1p5GfRbyqcirXn/"
    "R84DDdRdFr"
    "DwT4SrJX1XkgIUFZwDrD99xreLj2lovtTk4z4LX32Dri9OYzqaQYCtyuEKyp8=",
    "26ZEYzNcuQ+Eze5tbrFY1bXN/"
    "+3bUisB+7rDG360ItvUV3C7nN4V48pEjbk67DB5YRGA2UnDmo3LlVX7UD3JljCH49QbQrrTLHFhngoc0+tY8B"
    "YmRuh839qJEKQgNH5s5QPOnyNqxJMwEUgLEJYH0MfK/EnqHYd9hyoy5bbwbC8=",
};
// One text serves all the groups; it decodes to a single byte of value 2.
constexpr const char* kGenerator = "Ag==";

std::array<SrpGroup, kSrpGroupCount> DecodeGroups()
{
    std::array<SrpGroup, kSrpGroupCount> groups;
    // The index is the group number that the server names, so reordering kModuli would pair its
    // numbers with the wrong moduli.
    for (size_t i = 0; i < kSrpGroupCount; ++i)
    {
        DecodeBase64(kModuli[i], groups[i].modulus);
        DecodeBase64(kGenerator, groups[i].generator);
    }
    return groups;
}

}  // namespace

const SrpGroup* FindSrpGroup(size_t number)
{
    // A local static is initialised exactly once even when threads arrive together, and the table
    // is const afterwards, so lookups need no lock.
    static const std::array<SrpGroup, kSrpGroupCount> groups = DecodeGroups();
    return number < groups.size() ? &groups[number] : nullptr;
}

}  // namespace zt::curlutils
