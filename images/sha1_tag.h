#pragma once
// The "SHA-1=" tag that an image keeps in its comment text: the tag (exact
// case) followed by a hexadecimal SHA-1 digest.

// Finds the last "SHA-1=" in text and copies what follows it into digest, up
// to a zero character or 40 characters, then a terminating zero (digest holds
// at least 41 bytes). 1 when a tag was found, 0 for none or a null text.
int extractSha1Tag(const char* text, char* digest);
