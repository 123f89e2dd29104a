#pragma once

class TVardelMainForm;

// A page may write any id into its request, while the rights that guard the request are
// the user's rights on the current location: only the tags of that location (the tags
// grid) and their parameters may be acted on.
bool IsCurrentLocationTag(TVardelMainForm& form, int tagId);
// True when a tag of the grid uses the parameter. Throws EDatabaseError.
bool IsCurrentLocationParameter(TVardelMainForm& form, int parameterId);
