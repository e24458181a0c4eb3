#pragma once
// Makes the mesh-file factory create an AlembicMeshFile for names whose
// extension is "abc". Called by whatever links this library (the plug-in's
// start-up, tests); calling it again is harmless.
void registerAlembicMeshFile();
