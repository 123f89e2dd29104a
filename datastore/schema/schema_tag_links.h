#pragma once

class TVardelDatabase;

// The link tables between tags; their indexes are made at creation (no index function).
// SetpointTags: TAGID's values set a limit of SETPOINTTAGID.
bool CheckSetpointTagsTable(TVardelDatabase* connection);
// InputTags: the inputs of calculated tags.
bool CheckInputTagsTable(TVardelDatabase* connection);
// DensityTags: the density tag of a product tag.
bool CheckDensityTagsTable(TVardelDatabase* connection);
