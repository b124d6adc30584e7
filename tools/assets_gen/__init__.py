"""Procedural generator for Shardfall's embedded images, sounds and font."""
