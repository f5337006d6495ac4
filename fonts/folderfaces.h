// Folder faces: the face files under FONTS: and the characters each one covers,
// for characters that no face of a chain has and diskfont.library places
// nowhere (on the platform it knows no faces of its own). The folder is listed
// and each face's character map read once per process, on the first such
// character. Asked by the face chains (facechain.cpp) after diskfont.library;
// released by the class library's expunge.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include "exec/types.h"

#define FOLDER_FILES_MAX 1024       // face files indexed: bounds the reading of a crowded folder
#define FOLDER_ENTRIES_MAX 16384    // folder entries looked at, of any kind
#define FOLDER_DEPTH_MAX 4          // folder levels searched below FONTS:
#define FOLDER_COLLECTION_MAX 16    // faces of one collection file indexed
#define FOLDER_FACE_RANGES_MAX 16384  // character ranges of one face (a CJK face has about 3000)
#define FOLDER_RANGES_MAX 1048576   // character ranges of all faces (8 MiB at most)
#define FOLDER_PATH_MAX 512         // longest Amiga path of a face file
#define FOLDER_CANDIDATES 32        // covering faces ordered for one question

// The n-th face (0 = the best) under FONTS: that covers the character, in the
// order of the family (FACEFAMILY_* of diskfont.library): its Amiga path copied
// into buffer and its index in a collection. FALSE when there is no n-th face,
// the path does not fit or the index cannot be built. library reads the faces
// while the index is built.
BOOL folder_face_find(FT_Library library, uint32 code_point, uint32 family, uint32 n,
                      char *buffer, uint32 size, int32 *face_index);
// Faces the index holds (building it when needed); for measuring and tests.
uint32 folder_face_count(FT_Library library);
// Frees the index; the next question builds it again (a test that changes
// FONTS: calls it too).
void folder_faces_release();
